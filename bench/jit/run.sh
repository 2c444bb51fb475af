#!/usr/bin/env bash
# JIT speed: integer, float and object kernels under `zorv run`, `zorv run
# --jit` and LuaJIT 2.1 (bench/jit/lua), best wall time of each and the
# ratios side by side.
# LuaJIT is only a yardstick: without it the script says so and times zorv.
#
# Environment: ZORV (binary; default build/zorv), RUNS (timed runs per
# program, default 3), ONLY (a space-separated list of kernel names).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
zorv=${ZORV:-$repo/build/zorv}

source "$here/../lib.sh"
[[ -x "$zorv" ]] || die "no zorv binary at $zorv (build it, or set ZORV)"
have_luajit=1
if ! command -v luajit >/dev/null; then
    have_luajit=0
    echo "note: luajit is not installed; its column is left empty" >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The smaller of a best so far and one more timed run (-1 stays -1).
best_of() {
    local so_far=$1; shift
    local ms
    ms=$(best_ms "$@")
    if [[ $so_far == -1 || $ms == -1 ]]; then echo -1
    elif [[ -z $so_far || $ms -lt $so_far ]]; then echo "$ms"
    else echo "$so_far"; fi
}

printf '%-14s %9s %9s %9s %9s %10s\n' kernel "vm ms" "jit ms" "luajit ms" vm/jit jit/luajit
for program in "$here"/zorv/*.zorv; do
    name=$(basename "$program" .zorv)
    if [[ -n ${ONLY:-} && " $ONLY " != *" $name "* ]]; then continue; fi
    # The three take turns, one run each per round: the machine's speed
    # drifts over seconds, and turns share each drift between them.
    v= j= l=
    for ((round = 0; round < runs; round++)); do
        v=$(runs=1 best_of "$v" "$work/v$round" "$zorv" run "$program")
        j=$(runs=1 best_of "$j" "$work/j$round" "$zorv" run --jit "$program")
        if ((have_luajit)); then l=$(runs=1 best_of "$l" "$work/l$round" luajit "$here/lua/$name.lua"); fi
    done
    mv "$work/v0" "$work/v"; mv "$work/j0" "$work/j"
    if ((have_luajit)); then mv "$work/l0" "$work/l"; else l=-1; fi
    if ! cmp -s "$work/v" "$work/j"; then
        echo "$name: --jit printed '$(tr '\n' ' ' <"$work/j")', the VM '$(tr '\n' ' ' <"$work/v")'" >&2
    fi
    if ((have_luajit)) && [[ $(cat "$work/v") != $(cat "$work/l") ]]; then
        echo "$name: zorv printed '$(tr '\n' ' ' <"$work/v")', luajit '$(tr '\n' ' ' <"$work/l")'" >&2
    fi
    printf '%-14s %9s %9s %9s %9s %10s\n' "$name" "$v" "$j" "$([[ $l == -1 ]] && echo - || echo "$l")" \
        "$(ratio "$v" "$j")" "$(ratio "$j" "$l")"
done
