#!/usr/bin/env bash
# `zorv doctor --json` with six stand-in tools on PATH (nine children: git
# answers four calls) beside Debian's python3 starting the same nine
# commands with subprocess.run. Goal: zorv/python <= 1.
#
# Environment: ZORV (binary; default build/zorv), RUNS (default 20).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
zorv=${ZORV:-$repo/build/zorv}
runs=${RUNS:-20}
python=/usr/bin/python3
command -v hyperfine >/dev/null || { echo "hyperfine is required" >&2; exit 1; }
[[ -x $python ]] || { echo "Debian's python3 is required at $python" >&2; exit 1; }
[[ -x $zorv ]] || { echo "no zorv binary at $zorv (build it, or set ZORV)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
. "$repo/tests/cli/doctor/stand_ins.sh"
fake=$work/fake

hyperfine --style basic --warmup 3 --runs "$runs" --export-json "$work/times.json" \
    -n zorv "env -i PATH=$fake HOME=$work NO_COLOR=1 $zorv doctor --json" \
    -n python "env -i PATH=$fake HOME=$work $python $here/children.py" >&2
"$python" - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print("zorv %.1f ms, python %.1f ms, zorv/python %.2f (goal <= 1)" % (r["zorv"] * 1e3, r["python"] * 1e3, r["zorv"] / r["python"]))
PY
