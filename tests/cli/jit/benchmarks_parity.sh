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
failures=0
for original in "$repo"/examples/benchmarks/*.zorv; do
    name=$(basename "$original" .zorv)
    # Sizes of 1000 and more shrink tenfold, so the whole set stays well
    # inside the test's time limit; the code paths are the same.
    program=$work/$name.zorv
    perl -pe 's/\b(\d{4,})\b/int($1 \/ 10)/ge' "$original" >"$program"
    # Both runs at once.
    NO_COLOR=1 "$zorv" run "$program" >"$work/$name.vm" 2>"$work/$name.vm.err" </dev/null &
    vm_pid=$!
    NO_COLOR=1 "$zorv" run --jit "$program" >"$work/$name.jit" 2>"$work/$name.jit.err" </dev/null
    jit_status=$?
    wait "$vm_pid"
    vm_status=$?
    grep -v '^JIT opt-in requested; ' "$work/$name.jit.err" >"$work/$name.jit.rest"
    if ! cmp -s "$work/$name.vm" "$work/$name.jit" || ((vm_status != jit_status)) ||
        ! cmp -s "$work/$name.vm.err" "$work/$name.jit.rest"; then
        echo "FAIL: $name differs under --jit (status $vm_status vs $jit_status)" >&2
        diff "$work/$name.vm" "$work/$name.jit" | head -n 5 >&2
        failures=$((failures + 1))
    fi
done
((failures == 0)) || exit 1
echo "jit benchmark parity: all passed"
