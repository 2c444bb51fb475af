#!/usr/bin/env bash
# Peak memory: each program of examples/benchmarks/ under zorv beside the
# same program for CPython (bench/vm/python), as the peak resident set in
# KiB that /usr/bin/time reports, with the ratio and the largest ratio.
#
# Environment: ZORV (binary; default build/zorv), ZORV_FLAGS (extra run
# flags), ONLY (a space-separated list of benchmark names to run).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=1
zorv=${ZORV:-$repo/build/zorv}
read -r -a zorv_flags <<<"${ZORV_FLAGS:-}"

source "$here/../lib.sh"
require_python
[[ -x /usr/bin/time ]] || die "GNU time is required at /usr/bin/time"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The peak resident set of one run in KiB, -1 when it fails.
peak_kib() {
    if ! /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>"$work/err"; then
        cat "$work/err" >&2
        echo -1
        return
    fi
    tail -n 1 "$work/peak"
}

printf '%-16s %10s %10s %9s\n' benchmark "zorv KiB" "python KiB" zorv/py
worst=
for program in "$repo"/examples/benchmarks/*.zorv; do
    name=$(basename "$program" .zorv)
    if [[ -n ${ONLY:-} && " $ONLY " != *" $name "* ]]; then continue; fi
    z=$(peak_kib "$zorv" run "${zorv_flags[@]}" "$program")
    p=$(peak_kib "$python" "$here/python/$name.py")
    r=$(ratio "$z" "$p")
    printf '%-16s %10s %10s %9s\n' "$name" "$z" "$p" "$r"
    if [[ $r != - ]] && { [[ -z $worst ]] || awk -v a="$r" -v b="$worst" 'BEGIN { exit !(a > b) }'; }; then
        worst=$r
        worst_name=$name
    fi
done
[[ -n $worst ]] && printf 'largest ratio: %s (%s)\n' "$worst" "$worst_name"
