#!/usr/bin/env bash
# The cost of one `zorv bench` sample: the interpreter and VM means of an
# empty script against CPython compiling and running an empty source, with
# the ratios (goals: VM at most 15x, interpreter at most 10x).
#
# Environment: ZORV (binary; default build/zorv), ITERATIONS (default 1000).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=1
zorv=${ZORV:-$repo/build/zorv}
iterations=${ITERATIONS:-1000}

source "$here/../lib.sh"
require_python

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/e.zorv"

# The mean of one runtime's block, in microseconds.
mean_us() {
    awk -v runtime="$1" '
        $0 ~ "\\(" runtime "\\)$" { found = 1; next }
        found && /Mean:/ {
            value = $2; unit = $3
            if (unit == "ns") value /= 1000
            else if (unit == "ms") value *= 1000
            else if (unit == "s") value *= 1000000
            printf "%.2f", value; exit
        }' "$work/bench.txt"
}

NO_COLOR=1 "$zorv" bench "$work/e.zorv" -i "$iterations" -w 10 >"$work/bench.txt"
interpreter=$(mean_us Interpreter)
vm=$(mean_us VM)
# "N loops, best of 5: X usec per loop"
python_us=$("$python" -m timeit -s "s=''" "exec(compile(s,'<s>','exec'),{})" |
    awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^(nsec|usec|msec|sec)$/) {
             v = $(i - 1); u = $i
             if (u == "nsec") v /= 1000; else if (u == "msec") v *= 1000; else if (u == "sec") v *= 1000000
             printf "%.3f", v; exit } }')

printf '%-12s %12s %8s %6s\n' runtime "mean us" "x py" goal
printf '%-12s %12s %8s %6s\n' python "$python_us" 1.00 -
printf '%-12s %12s %8s %6s\n' interpreter "$interpreter" "$(ratio "$interpreter" "$python_us")" 10
printf '%-12s %12s %8s %6s\n' vm "$vm" "$(ratio "$vm" "$python_us")" 15
