#!/usr/bin/env bash
# Runtime speed: each program of examples/benchmarks/ under zorv, beside the
# same program for Lua 5.4 (bench/vm/lua) and CPython (bench/vm/python).
# Prints the best wall time of each and the ratios, then the median ratios.
#
# Environment: ZORV (binary; default build/zorv), ZORV_FLAGS (extra run
# flags, for example --interpreter), RUNS (timed runs per program, default 3),
# ONLY (a space-separated list of benchmark names to run).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
zorv=${ZORV:-$repo/build/zorv}
read -r -a zorv_flags <<<"${ZORV_FLAGS:-}"

source "$here/../lib.sh"
require_yardsticks

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-24s %10s %10s %10s %9s %9s\n' benchmark "zorv ms" "lua ms" "python ms" zorv/lua zorv/py
lua_ratios=()
py_ratios=()
for program in "$repo"/examples/benchmarks/*.zorv; do
    name=$(basename "$program" .zorv)
    if [[ -n ${ONLY:-} && " $ONLY " != *" $name "* ]]; then continue; fi
    z=$(best_ms "$work/z" "$zorv" run "${zorv_flags[@]}" "$program")
    l=$(best_ms "$work/l" lua5.4 "$here/lua/$name.lua")
    p=$(best_ms "$work/p" "$python" "$here/python/$name.py")
    # Lua separates printed values with tabs; compare the words only.
    if [[ $(tr -s ' \t' '  ' <"$work/z") != $(tr -s ' \t' '  ' <"$work/p") ]]; then
        echo "$name: zorv printed '$(tr '\n' ' ' <"$work/z")', python '$(tr '\n' ' ' <"$work/p")'" >&2
    fi
    rl=$(ratio "$z" "$l")
    rp=$(ratio "$z" "$p")
    printf '%-24s %10s %10s %10s %9s %9s\n' "$name" "$z" "$l" "$p" "$rl" "$rp"
    [[ $rl != - ]] && lua_ratios+=("$rl")
    [[ $rp != - ]] && py_ratios+=("$rp")
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf 'median ratio: zorv/lua %s, zorv/python %s\n' "$(median "${lua_ratios[@]}")" "$(median "${py_ratios[@]}")"
