#!/usr/bin/env bash
# A benchmark program prints the same and ends the same under `run --jit`
# as on the VM alone (the JIT's own notice aside).
#
#   benchmarks_parity.sh ZORV_BINARY PROGRAM.zorv
set -uo pipefail
zorv=$1
program=$2
if [[ $(uname -m) != x86_64 ]]; then exit 77; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
NO_COLOR=1 "$zorv" run "$program" >"$work/vm" 2>"$work/vm.err" </dev/null
vm_status=$?
NO_COLOR=1 "$zorv" run --jit "$program" >"$work/jit" 2>"$work/jit.err" </dev/null
jit_status=$?
grep -v '^JIT opt-in requested; ' "$work/jit.err" >"$work/jit.rest"
failed=0
diff -u --label vm --label jit "$work/vm" "$work/jit" || failed=1
diff -u --label "vm stderr" --label "jit stderr" "$work/vm.err" "$work/jit.rest" || failed=1
if ((vm_status != jit_status)); then
    echo "status: vm $vm_status, jit $jit_status"
    failed=1
fi
exit $failed
