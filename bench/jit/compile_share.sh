#!/usr/bin/env bash
# JIT compile time as a share of each run: `zorv run --jit --measurements`
# over examples/benchmarks, printing each program's
# jit_compile_inclusive_wall_ns, its wall_ns and the share, then the
# largest share (goal: under 5% of a run).
#
# Environment: ZORV (binary; default build/zorv), ONLY (a space-separated
# list of program names).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
zorv=${ZORV:-$repo/build/zorv}

source "$here/../lib.sh"
require_python

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-26s %12s %14s %7s\n' program "compile ns" "wall ns" share
for program in "$repo"/examples/benchmarks/*.zorv; do
    name=$(basename "$program" .zorv)
    if [[ -n ${ONLY:-} && " $ONLY " != *" $name "* ]]; then continue; fi
    if ! "$zorv" run --jit --measurements "$work/$name.json" "$program" >/dev/null 2>"$work/$name.err"; then
        echo "$name: the run failed" >&2
        continue
    fi
    "$python" - "$name" "$work/$name.json" <<'PY'
import json, sys
m = json.load(open(sys.argv[2]))
compile_ns = m["counters"]["jit_compile_inclusive_wall_ns"]
wall = m["wall_ns"]
print(f"{sys.argv[1]:<26} {compile_ns:>12} {wall:>14} {100.0 * compile_ns / wall:>6.2f}%")
PY
done | tee "$work/table"
awk '{ s = $4; sub(/%/, "", s); if (s + 0 > w) { w = s + 0; wn = $1 } } END { if (NR) printf "largest share %s %.2f%%\n", wn, w }' "$work/table"
