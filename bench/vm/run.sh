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

die() { echo "run.sh: $*" >&2; exit 1; }

# Lua is only a yardstick, so it is fetched here and nowhere else.
if ! command -v lua5.4 >/dev/null; then
    echo "installing lua5.4 ..." >&2
    apt-get update -qq >/dev/null && apt-get install -y -qq lua5.4 >/dev/null || die "could not install lua5.4"
fi
command -v python3 >/dev/null || die "python3 is required"
python=$(python3 -c 'import sys; print(sys.executable)')
[[ -x "$zorv" ]] || die "no zorv binary at $zorv (build it, or set ZORV)"

# Best wall time in milliseconds of `runs` runs of the command; the output
# of the first run is kept to check that the three agree on the answer.
best_ms() {
    local out=$1; shift
    local best=
    for ((r = 0; r < runs; r++)); do
        local start end
        start=$(date +%s%N)
        if ! "$@" >"$out.run" 2>"$out.err"; then
            echo "FAILED" >"$out"; cat "$out.err" >&2; echo -1; return
        fi
        end=$(date +%s%N)
        [[ $r -eq 0 ]] && mv "$out.run" "$out"
        local ms=$(((end - start) / 1000000))
        if [[ -z $best || $ms -lt $best ]]; then best=$ms; fi
    done
    echo "$best"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a < 0 || b <= 0) print "-"; else printf "%.2f", a / b }'; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-16s %10s %10s %10s %9s %9s\n' benchmark "zorv ms" "lua ms" "python ms" zorv/lua zorv/py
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
    printf '%-16s %10s %10s %10s %9s %9s\n' "$name" "$z" "$l" "$p" "$rl" "$rp"
    [[ $rl != - ]] && lua_ratios+=("$rl")
    [[ $rp != - ]] && py_ratios+=("$rp")
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf 'median ratio: zorv/lua %s, zorv/python %s\n' "$(median "${lua_ratios[@]}")" "$(median "${py_ratios[@]}")"
