#!/usr/bin/env bash
# package-install of a manifest with 5,000 dependencies beside Debian's
# python3 doing the same work (tomllib read, lock file written whole with
# fsync and rename, the install lines printed), as whole processes timed (median) by
# hyperfine. Both must write the same lock file and print the same lines.
# Goal: zorv at most 0.5x python's median time.
#
# Environment: ZORV (binary; default build/zorv), RUNS (timed runs, default 20).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-20}
zorv=${ZORV:-$repo/build/zorv}
source "$here/../lib.sh"
python=/usr/bin/python3
[[ -x $python ]] || require_python
[[ -x "$zorv" ]] || die "no zorv binary at $zorv (build it, or set ZORV)"
require_hyperfine

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$python" -c '
print("[package]\nname = \"bench\"\nversion = \"1.0.0\"\n\n[dependencies]")
for i in range(5000):
    print("dep-%04d = \"^%d.%d\"" % ((i * 7919) % 5000, i % 9, i % 13))' >zorv.toml

"$zorv" package-install >z.out
cp zorv.lock z.lock
"$python" "$here/package_install.py" >p.out
cmp -s z.out p.out || die "the printed lines differ"
cmp -s z.lock zorv.lock || die "the lock files differ"

hyperfine -N --warmup 3 --runs "$runs" --export-json hf.json \
    "$zorv package-install" "$python $here/package_install.py" >/dev/null
"$python" - hf.json <<'PY'
import json, sys
zorv, python = (r["median"] * 1e3 for r in json.load(open(sys.argv[1]))["results"])
print("%-22s %10s %10s %8s" % ("benchmark", "zorv ms", "python ms", "ratio"))
print("%-22s %10.1f %10.1f %8.2f  (goal <= 0.50)" % ("package-install 5000", zorv, python, zorv / python))
PY
