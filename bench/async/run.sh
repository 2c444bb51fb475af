#!/usr/bin/env bash
# Async natives beside CPython, in one run: a compiled mapper over 10,000
# Ints at limits 1, 2, 4 and 8 beside ProcessPoolExecutor(n).map, `upper`
# over 200,000 strings through parallel_map's native path beside a list
# comprehension, and Promise.all of 1,000 async_sleep(0) beside
# asyncio.gather. Each program times its own work (input building and
# start-up excluded); prints the best milliseconds, the ratios, and the
# speed-up of each limit over limit 1.
#
# Environment: ZORV (binary; default build/zorv), RUNS (timed runs per row,
# default 3).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
zorv=${ZORV:-$repo/build/zorv}

source "$here/../lib.sh"
require_python

# Best microseconds of `runs` runs; each prints "<microseconds> <answer...>".
# The answer of the first run goes to the file named first.
best_us() {
    local out=$1; shift
    local best=
    for ((r = 0; r < runs; r++)); do
        local line
        if ! line=$("$@" 2>"$out.err"); then
            echo FAILED >"$out"; cat "$out.err" >&2; echo -1; return
        fi
        [[ $r -eq 0 ]] && echo "${line#* }" >"$out"
        local us=${line%% *}
        us=${us%%.*}
        if [[ -z $best || $us -lt $best ]]; then best=$us; fi
    done
    echo "$best"
}

ms() { awk -v u="$1" 'BEGIN { if (u < 0) print "-"; else printf "%.1f", u / 1000 }'; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

row() {
    local name=$1 z=$2 p=$3
    if [[ $(cat "$work/z") != $(cat "$work/p") ]]; then
        echo "$name: zorv answered '$(cat "$work/z")', python '$(cat "$work/p")'" >&2
    fi
    printf '%-22s %10s %10s %9s\n' "$name" "$(ms "$z")" "$(ms "$p")" "$(ratio "$z" "$p")"
}

printf '%-22s %10s %10s %9s\n' benchmark "zorv ms" "python ms" zorv/py
declare -A map_us
for limit in 1 2 4 8; do
    z=$(LIMIT=$limit best_us "$work/z" "$zorv" run "$here/map_ints.zorv")
    p=$(LIMIT=$limit best_us "$work/p" "$python" "$here/map_ints.py")
    map_us[$limit]=$z
    row "parallel_map limit $limit" "$z" "$p"
done
row "parallel_map upper" "$(best_us "$work/z" "$zorv" run "$here/upper.zorv")" \
    "$(best_us "$work/p" "$python" "$here/upper.py")"
row "Promise.all sleep(0)" "$(best_us "$work/z" "$zorv" run "$here/promise_all.zorv")" \
    "$(best_us "$work/p" "$python" "$here/promise_all.py")"
for limit in 2 4 8; do
    printf 'speed-up of limit %s over limit 1: %s\n' "$limit" "$(ratio "${map_us[1]}" "${map_us[$limit]}")"
done
