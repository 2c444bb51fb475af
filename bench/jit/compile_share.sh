#!/usr/bin/env bash
# JIT compile time as a share of each run: `zorv run --jit --measurements`
# over examples/benchmarks, printing each program's
# jit_compile_inclusive_wall_ns, its wall_ns and the share, then the
# largest share (goal: under 5% of a run).
#
# Each program runs RUNS times (default 3); the table shows the median
# compile time, the median wall time and their share, so one run the
# machine slowed does not decide it.
#
# Environment: ZORV (binary; default build/zorv), ONLY (a space-separated
# list of program names), RUNS.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
zorv=${ZORV:-$repo/build/zorv}

source "$here/../lib.sh"
require_python

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-26s %12s %14s %7s\n' program "compile ns" "wall ns" share
runs=${RUNS:-3}
for program in "$repo"/examples/benchmarks/*.zorv; do
    name=$(basename "$program" .zorv)
    if [[ -n ${ONLY:-} && " $ONLY " != *" $name "* ]]; then continue; fi
    failed=0
    for ((run = 1; run <= runs; run++)); do
        if ! "$zorv" run --jit --measurements "$work/$name.$run.json" "$program" >/dev/null 2>"$work/$name.err"; then
            failed=1
            break
        fi
    done
    if ((failed)); then
        echo "$name: the run failed" >&2
        continue
    fi
    "$python" - "$name" "$work/$name" "$runs" <<'PY'
import json, statistics, sys
name, stem, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
ms = [json.load(open(f"{stem}.{run}.json")) for run in range(1, runs + 1)]
compile_ns = int(statistics.median(m["counters"]["jit_compile_inclusive_wall_ns"] for m in ms))
wall = int(statistics.median(m["wall_ns"] for m in ms))
print(f"{name:<26} {compile_ns:>12} {wall:>14} {100.0 * compile_ns / wall:>6.2f}%")
PY
done | tee "$work/table"
awk '{ s = $4; sub(/%/, "", s); if (s + 0 > w) { w = s + 0; wn = $1 } } END { if (NR) printf "largest share %s %.2f%%\n", wn, w }' "$work/table"
