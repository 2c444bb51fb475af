#!/usr/bin/env bash
# Discovery down a deep chain of directories: a file 1,500 levels down is
# found at a cost that grows with the entries visited, not with their depth
# (the CPU limit is many times what the walk needs, and far below what a
# walk that resolves every path from the root would take), also with few
# open files allowed, and a path that grows past the system's limit fails
# where it first appears.
set -euo pipefail
zorv=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
make_scratch
cd "$scratch"
# rm takes seconds over a deep chain: each level is lifted into its place first.
lift_chain() {
  python3 -c "
import os
while os.path.isdir('deep') and os.listdir('deep') == ['d']:
    os.rename('deep/d', 'deep.next')
    os.rmdir('deep')
    os.rename('deep.next', 'deep')"
}
trap 'cd "$scratch" && lift_chain; rm -rf "$scratch"' EXIT

python3 - <<'PY'
import os
for root, name, levels, file in (("deep", "d", 1500, "x.zorv"), ("long", "a" * 200, 25, "y.zorv")):
    os.mkdir(root)
    fd = os.open(root, os.O_RDONLY)
    for _ in range(levels):
        os.mkdir(name, dir_fd=fd)
        child = os.open(name, os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = child
    with open(os.open(file, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "w") as out:
        out.write("/// A.\nexport func a() {\n    return 1\n}\n")
    os.close(fd)
PY

set +e
# Also past a low soft limit on open files: the walk holds one per level.
hard=$(ulimit -Hn)
(ulimit -t 10; [[ $hard == unlimited || $hard -gt 2000 ]] && ulimit -Sn 256; "$zorv" docgen deep --out-dir out --max-discovery-depth 5000 --no-builtins >out.txt 2>err.txt)
status=$?
set -e
check "deep chain: status $status, $(head -c 300 err.txt)" test "$status" = 0
want=$(printf 'd/%.0s' $(seq 1500))x.zorv
check "deep chain: the file found" python3 -c "
import json, sys
modules = [m['path'] for m in json.load(open('out/docgen.json'))['modules']]
sys.exit(modules != [sys.argv[1]])" "$want"

# The first path of 4096 bytes or more is the one named.
path=$(cd long && pwd -P)
while ((${#path} < 4096)); do path+=/$(printf 'a%.0s' $(seq 200)); done
set +e
"$zorv" docgen long --out-dir out2 --max-discovery-depth 5000 >out.txt 2>err.txt
status=$?
set -e
check "long path: status $status" test "$status" = 4
check "long path: $(head -c 300 err.txt)" test "$(cat err.txt)" = "failed to read metadata '$path': File name too long (os error 36)"
check "long path: nothing written" test ! -e out2
finish
