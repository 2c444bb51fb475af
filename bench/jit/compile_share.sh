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
# With VM=1 each program also runs RUNS times on the VM alone, and two
# more columns show the VM's median wall time and the compile time as a
# share of it: what compiling costs against the run it shortens.
#
# Environment: ZORV (binary; default build/zorv), ONLY (a space-separated
# list of program names), RUNS, VM.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
zorv=${ZORV:-$repo/build/zorv}

source "$here/../lib.sh"
require_python

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

vm=${VM:-0}
if [[ $vm == 1 ]]; then
    printf '%-26s %12s %14s %7s %14s %7s\n' program "compile ns" "wall ns" share "vm wall ns" "of vm"
else
    printf '%-26s %12s %14s %7s\n' program "compile ns" "wall ns" share
fi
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
        if [[ $vm == 1 ]] &&
            ! "$zorv" run --measurements "$work/$name.vm.$run.json" "$program" >/dev/null 2>"$work/$name.err"; then
            failed=1
            break
        fi
    done
    if ((failed)); then
        echo "$name: the run failed" >&2
        continue
    fi
    "$python" - "$name" "$work/$name" "$runs" "$vm" <<'PY'
import json, statistics, sys
name, stem, runs, vm = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
ms = [json.load(open(f"{stem}.{run}.json")) for run in range(1, runs + 1)]
compile_ns = int(statistics.median(m["counters"]["jit_compile_inclusive_wall_ns"] for m in ms))
wall = int(statistics.median(m["wall_ns"] for m in ms))
row = f"{name:<26} {compile_ns:>12} {wall:>14} {100.0 * compile_ns / wall:>6.2f}%"
if vm:
    vm_wall = int(statistics.median(json.load(open(f"{stem}.vm.{run}.json"))["wall_ns"] for run in range(1, runs + 1)))
    row += f" {vm_wall:>14} {100.0 * compile_ns / vm_wall:>6.2f}%"
print(row)
PY
done | tee "$work/table"
awk '{ s = $4; sub(/%/, "", s); if (s + 0 > w) { w = s + 0; wn = $1 } } END { if (NR) printf "largest share %s %.2f%%\n", wn, w }' "$work/table"
