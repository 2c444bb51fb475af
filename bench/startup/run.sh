#!/usr/bin/env bash
# Start-up: `zorv run examples/hello.zorv` beside lua5.4 running a one-line
# script, as perf stat's task-clock (mean of RUNS runs, default 30) and page
# faults, and the instructions of one run (perf's counter where the machine
# has one, else callgrind's count), with the ratios.
#
# Environment: ZORV (binary; default build/zorv), RUNS.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-30}
zorv=${ZORV:-$repo/build/zorv}

source "$here/../lib.sh"
require_yardsticks
command -v perf >/dev/null || die "perf is required"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo 'print("Hello, Lua!")' >"$work/one.lua"

# "task-clock-ms page-faults" of the command, means over the runs.
clock_and_faults() {
    perf stat -x, -r "$runs" -e task-clock,page-faults -o "$work/stat" "$@" >/dev/null 2>&1
    awk -F, '$3 == "task-clock" { ms = $1 } $3 == "page-faults" { pf = $1 } END { printf "%.2f %d\n", ms, pf }' "$work/stat"
}

# Instructions of one run: the hardware counter, or callgrind without one.
instructions() {
    if perf stat -x, -e instructions -o "$work/ins" "$@" >/dev/null 2>&1 &&
        awk -F, '$3 ~ /^instructions/ && $1 ~ /^[0-9]+$/ { found = 1 } END { exit !found }' "$work/ins"; then
        awk -F, '$3 ~ /^instructions/ { print $1 }' "$work/ins"
    elif command -v valgrind >/dev/null; then
        valgrind --tool=callgrind --callgrind-out-file="$work/cg" "$@" 2>&1 >/dev/null |
            awk '/Collected/ { print $NF }'
    else
        echo -
    fi
}

read -r z_ms z_pf < <(clock_and_faults "$zorv" run "$repo/examples/hello.zorv")
read -r l_ms l_pf < <(clock_and_faults lua5.4 "$work/one.lua")
z_in=$(instructions "$zorv" run "$repo/examples/hello.zorv")
l_in=$(instructions lua5.4 "$work/one.lua")

printf '%-14s %12s %12s %8s\n' measure zorv lua5.4 ratio
printf '%-14s %12s %12s %8s\n' "task-clock ms" "$z_ms" "$l_ms" "$(ratio "$z_ms" "$l_ms")"
printf '%-14s %12s %12s %8s\n' "page faults" "$z_pf" "$l_pf" "$(ratio "$z_pf" "$l_pf")"
printf '%-14s %12s %12s %8s\n' instructions "$z_in" "$l_in" "$(ratio "$z_in" "$l_in")"
