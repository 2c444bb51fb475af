#!/usr/bin/env bash
# Every program of examples/benchmarks prints the same and ends the same
# under `run --jit` as on the VM alone (the JIT's own notice aside).
#
#   benchmarks_parity.sh ZORV_BINARY
set -uo pipefail
zorv=$1
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
if [[ $(uname -m) != x86_64 ]]; then exit 77; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs one program both ways; its verdict goes to $work/NAME.verdict.
check() {
    local program=$1 name
    name=$(basename "$program" .zorv)
    NO_COLOR=1 "$zorv" run "$program" >"$work/$name.vm" 2>"$work/$name.vm.err" </dev/null
    local vm_status=$?
    NO_COLOR=1 "$zorv" run --jit "$program" >"$work/$name.jit" 2>"$work/$name.jit.err" </dev/null
    local jit_status=$?
    grep -v '^JIT opt-in requested; ' "$work/$name.jit.err" >"$work/$name.jit.rest"
    if cmp -s "$work/$name.vm" "$work/$name.jit" && ((vm_status == jit_status)) &&
        cmp -s "$work/$name.vm.err" "$work/$name.jit.rest"; then
        echo ok >"$work/$name.verdict"
    else
        { echo "$name differs under --jit (status $vm_status vs $jit_status)"
          diff "$work/$name.vm" "$work/$name.jit" | head -n 5; } >"$work/$name.verdict"
    fi
}

# Three programs at a time keep the set well inside the test's time limit.
for program in "$repo"/examples/benchmarks/*.zorv; do
    while (($(jobs -rp | wc -l) >= 3)); do wait -n; done
    check "$program" &
done
wait
failures=0
for verdict in "$work"/*.verdict; do
    if [[ $(cat "$verdict") != ok ]]; then
        echo "FAIL: $(cat "$verdict")" >&2
        failures=$((failures + 1))
    fi
done
((failures == 0)) || exit 1
echo "jit benchmark parity: all passed"
