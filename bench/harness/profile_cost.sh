#!/usr/bin/env bash
# The cost of `zorv profile`'s call timing: fib(25) (242,785 timed calls)
# profiled beside the same script under `zorv run --interpreter`, best wall
# time of RUNS runs each, with the ratio (goal: at most 3x).
#
# Environment: ZORV (binary; default build/zorv), RUNS (default 5).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-5}
zorv=${ZORV:-$repo/build/zorv}

source "$here/../lib.sh"
[[ -x "$zorv" ]] || die "no zorv binary at $zorv (build it, or set ZORV)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/fib.zorv" <<'ZORV'
func fib(n) {
    if n < 2 { return n }
    return fib(n - 1) + fib(n - 2)
}
print(fib(25))
ZORV

plain=$(best_ms "$work/plain.out" "$zorv" run --interpreter "$work/fib.zorv")
profiled=$(best_ms "$work/profiled.out" env NO_COLOR=1 "$zorv" profile "$work/fib.zorv")
grep -q '^  Samples: 242785$' "$work/profiled.out" || die "the profiled run did not time every call"

printf '%-22s %10s %8s %6s\n' run "best ms" ratio goal
printf '%-22s %10s %8s %6s\n' "run --interpreter" "$plain" 1.00 -
printf '%-22s %10s %8s %6s\n' profile "$profiled" "$(ratio "$profiled" "$plain")" 3
