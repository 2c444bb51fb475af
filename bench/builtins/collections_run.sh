#!/usr/bin/env bash
# Collection builtins against Lua 5.4 and CPython: dictionary insert and
# lookup, push and indexing, and sort. Each program collections_NAME.{zorv,
# lua,py} may have a collections_NAME_setup twin that builds the same input
# only; its time is subtracted, so the ratios compare the measured work.
#
# Environment: ZORV (binary; default build/zorv), ZORV_FLAGS (run flags,
# default --interpreter), RUNS (timed runs, default 3), ONLY (names).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
zorv=${ZORV:-$repo/build/zorv}
read -r -a zorv_flags <<<"${ZORV_FLAGS:---interpreter}"

source "$here/../lib.sh"
require_yardsticks

# Time of a program less its setup twin's, when it has one.
net_ms() {
    local out=$1 base=$2; shift 2
    local full setup=0
    full=$(best_ms "$out" "$@" "$base")
    local twin=${base%.*}_setup.${base##*.}
    if [[ -f $twin && $full -ge 0 ]]; then setup=$(best_ms "$out.setup" "${@}" "$twin"); fi
    if [[ $full -lt 0 || $setup -lt 0 ]]; then echo -1; return; fi
    local net=$((full - setup))
    echo $((net > 0 ? net : 1))
}


work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-14s %10s %10s %10s %9s %9s\n' benchmark "zorv ms" "lua ms" "python ms" zorv/lua zorv/py
for program in "$here"/collections_*.zorv; do
    name=$(basename "$program" .zorv)
    name=${name#collections_}
    [[ $name == *_setup ]] && continue
    if [[ -n ${ONLY:-} && " $ONLY " != *" $name "* ]]; then continue; fi
    z=$(net_ms "$work/z" "$program" "$zorv" run "${zorv_flags[@]}")
    l=$(net_ms "$work/l" "$here/collections_$name.lua" lua5.4)
    p=$(net_ms "$work/p" "$here/collections_$name.py" "$python")
    # Lua separates printed values with tabs; compare the words only.
    if [[ $(tr -s ' \t' '  ' <"$work/z") != $(tr -s ' \t' '  ' <"$work/p") ]]; then
        echo "$name: zorv printed '$(tr '\n' ' ' <"$work/z")', python '$(tr '\n' ' ' <"$work/p")'" >&2
    fi
    printf '%-14s %10s %10s %10s %9s %9s\n' "$name" "$z" "$l" "$p" "$(ratio "$z" "$l")" "$(ratio "$z" "$p")"
done
