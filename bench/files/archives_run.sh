#!/usr/bin/env bash
# Compression and archive natives beside CPython: gzip_compress of 32 MiB
# against gzip.compress at level 6, and unzip of a 1000-entry archive
# against zipfile's extractall. Prints the best wall time of each and the
# ratio (whole processes, start-up included).
#
# Environment: ZORV (binary; default build/zorv), ZORV_FLAGS (default
# none: the bytecode VM), RUNS (timed runs per program, default 3).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
zorv=${ZORV:-$repo/build/zorv}
read -r -a zorv_flags <<<"${ZORV_FLAGS:-}"

source "$here/../lib.sh"
require_python

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 32 MiB of word-like text from a seeded generator, and 1000 small files
# of such text in 20 directories.
"$python" - "$work" <<'PY'
import random, sys, zipfile
work = sys.argv[1]
rng = random.Random(7)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(5000)]
def text(n):
    out, size = [], 0
    while size < n:
        w = rng.choice(words)
        out.append(w)
        size += len(w) + 1
    return (" ".join(out))[:n].encode()
with open(work + "/data.bin", "wb") as f:
    f.write(text(32 * 1024 * 1024))
with zipfile.ZipFile(work + "/entries.zip", "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(1000):
        z.writestr("d%02d/f%04d.txt" % (i % 20, i), text(rng.randint(200, 8000)))
PY

printf '%-16s %9s %9s %9s\n' benchmark "zorv ms" "python ms" zorv/py
z=$(best_ms "$work/gz.z.out" "$zorv" run "${zorv_flags[@]}" "$here/gzip_compress.zorv" "$work/data.bin")
p=$(best_ms "$work/gz.p.out" "$python" "$here/gzip_compress.py" "$work/data.bin")
printf '%-16s %9s %9s %9s\n' gzip_compress "$z" "$p" "$(ratio "$z" "$p")"
z=$(best_ms "$work/uz.z.out" "$zorv" run "${zorv_flags[@]}" "$here/unzip_entries.zorv" "$work/entries.zip" "$work/z_out")
p=$(best_ms "$work/uz.p.out" "$python" "$here/unzip_entries.py" "$work/entries.zip" "$work/p_out")
printf '%-16s %9s %9s %9s\n' unzip "$z" "$p" "$(ratio "$z" "$p")"
for name in gz uz; do
    if [[ $(cat "$work/$name.z.out") != $(cat "$work/$name.p.out") ]]; then
        echo "$name: zorv printed '$(cat "$work/$name.z.out")', python '$(cat "$work/$name.p.out")'" >&2
    fi
done
