#!/usr/bin/env bash
# Runtime speed on programs the VM was never tuned on: each program of
# bench/vm/untuned/zorv under zorv, beside its Lua 5.4 twin (lua/) and its
# CPython original (python/, run by Debian's own /usr/bin/python3). Runs are
# interleaved (one of each runtime per round) and the best whole-process wall
# time of RUNS rounds is kept; with INSTRUCTIONS=1 each process's callgrind
# instruction count is taken too (load does not move it). Prints the ratios
# and their medians, and says where a twin printed other words.
#
# Environment: ZORV (binary; default build/zorv), ZORV_FLAGS (extra run
# flags), PYTHON (default /usr/bin/python3), RUNS (rounds, default 5), ONLY
# (a space-separated list of names), INSTRUCTIONS (1 to count), JOBS
# (counts run at once, default 6).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../../.." && pwd)
runs=${RUNS:-5}
zorv=${ZORV:-$repo/build/zorv}
read -r -a zorv_flags <<<"${ZORV_FLAGS:-}"
jobs=${JOBS:-6}

source "$here/../../lib.sh"
require_yardsticks
# The distribution's build, not a version manager's: the figures are against it.
python=${PYTHON:-/usr/bin/python3}
[[ -x $python ]] || die "no python at $python (set PYTHON)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

names=()
for program in "$here"/zorv/*.zorv; do
    name=$(basename "$program" .zorv)
    if [[ -n ${ONLY:-} && " $ONLY " != *" $name "* ]]; then continue; fi
    names+=("$name")
done

# One timed run in milliseconds, its output kept in the file named first
# (-1 when the program fails).
run_ms() {
    local out=$1; shift
    local start end
    start=$(date +%s%N)
    if ! "$@" >"$out" 2>"$out.err"; then cat "$out.err" >&2; echo -1; return; fi
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}

best() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "") print b; else if (b + 0 < 0 || a + 0 < 0) print -1; else if (b + 0 < a + 0) print b; else print a }'; }

declare -A best_ms
for ((r = 0; r < runs; r++)); do
    for name in "${names[@]}"; do
        z=$(run_ms "$work/$name.z" "$zorv" run "${zorv_flags[@]}" "$here/zorv/$name.zorv")
        l=$(run_ms "$work/$name.l" lua5.4 "$here/lua/$name.lua")
        p=$(run_ms "$work/$name.p" "$python" "$here/python/$name.py")
        best_ms[$name.z]=$(best "${best_ms[$name.z]:-}" "$z")
        best_ms[$name.l]=$(best "${best_ms[$name.l]:-}" "$l")
        best_ms[$name.p]=$(best "${best_ms[$name.p]:-}" "$p")
    done
done

# Lua separates printed values with tabs; compare the words only.
for name in "${names[@]}"; do
    for twin in l p; do
        if [[ "$(tr -s ' \t' '  ' <"$work/$name.z")" != "$(tr -s ' \t' '  ' <"$work/$name.$twin")" ]]; then
            echo "$name: zorv printed '$(tr '\n' ' ' <"$work/$name.z")', its $twin twin '$(tr '\n' ' ' <"$work/$name.$twin")'" >&2
        fi
    done
done

# One count: the process's total instructions (callgrind's Ir), or -1.
count() {
    local out=$1; shift
    if valgrind --tool=callgrind --callgrind-out-file="$out.cg" "$@" >/dev/null 2>"$out.log"; then
        sed -n 's/^summary: *//p' "$out.cg" | head -1 >"$out"
    else
        echo -1 >"$out"
    fi
    rm -f "$out.cg"
}
export -f count

counting=${INSTRUCTIONS:-0}
if [[ $counting == 1 ]]; then
    command -v valgrind >/dev/null || die "valgrind is required for INSTRUCTIONS=1"
    for name in "${names[@]}"; do
        printf '%s\0' "$work/$name.zi $zorv run ${zorv_flags[*]} $here/zorv/$name.zorv" \
            "$work/$name.li lua5.4 $here/lua/$name.lua" "$work/$name.pi $python $here/python/$name.py"
    done | xargs -0 -P "$jobs" -I{} bash -c 'count {}'
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a < 0 || b <= 0) print "-"; else printf "%.2f", a / b }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-20s %8s %8s %8s %8s %8s' program "zorv ms" "lua ms" "py ms" zorv/lua zorv/py
[[ $counting == 1 ]] && printf ' %8s %8s %8s %8s %8s' "zorv MI" "lua MI" "py MI" "Ir/lua" "Ir/py"
printf '\n'
lua_ratios=(); py_ratios=(); lua_ir=(); py_ir=()
for name in "${names[@]}"; do
    z=${best_ms[$name.z]}; l=${best_ms[$name.l]}; p=${best_ms[$name.p]}
    rl=$(ratio "$z" "$l"); rp=$(ratio "$z" "$p")
    [[ $rl != - ]] && lua_ratios+=("$rl")
    [[ $rp != - ]] && py_ratios+=("$rp")
    printf '%-20s %8s %8s %8s %8s %8s' "$name" "$z" "$l" "$p" "$rl" "$rp"
    if [[ $counting == 1 ]]; then
        zi=$(cat "$work/$name.zi"); li=$(cat "$work/$name.li"); pi=$(cat "$work/$name.pi")
        il=$(ratio "$zi" "$li"); ip=$(ratio "$zi" "$pi")
        [[ $il != - ]] && lua_ir+=("$il")
        [[ $ip != - ]] && py_ir+=("$ip")
        printf ' %8s %8s %8s %8s %8s' $((zi / 1000000)) $((li / 1000000)) $((pi / 1000000)) "$il" "$ip"
    fi
    printf '\n'
done
printf 'median ratio: zorv/lua %s, zorv/python %s' "$(median "${lua_ratios[@]}")" "$(median "${py_ratios[@]}")"
[[ $counting == 1 ]] && printf '; instructions zorv/lua %s, zorv/python %s' "$(median "${lua_ir[@]}")" "$(median "${py_ir[@]}")"
printf '\n'
