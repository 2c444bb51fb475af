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

printf '%-14s %9s %9s %9s %9s %10s\n' kernel "vm ms" "jit ms" "luajit ms" vm/jit jit/luajit
for program in "$here"/zorv/*.zorv; do
    name=$(basename "$program" .zorv)
    if [[ -n ${ONLY:-} && " $ONLY " != *" $name "* ]]; then continue; fi
    v=$(best_ms "$work/v" "$zorv" run "$program")
    j=$(best_ms "$work/j" "$zorv" run --jit "$program")
    l=-1
    if ((have_luajit)); then l=$(best_ms "$work/l" luajit "$here/lua/$name.lua"); fi
    if ! cmp -s "$work/v" "$work/j"; then
        echo "$name: --jit printed '$(tr '\n' ' ' <"$work/j")', the VM '$(tr '\n' ' ' <"$work/v")'" >&2
    fi
    if ((have_luajit)) && [[ $(cat "$work/v") != $(cat "$work/l") ]]; then
        echo "$name: zorv printed '$(tr '\n' ' ' <"$work/v")', luajit '$(tr '\n' ' ' <"$work/l")'" >&2
    fi
    printf '%-14s %9s %9s %9s %9s %10s\n' "$name" "$v" "$j" "$([[ $l == -1 ]] && echo - || echo "$l")" \
        "$(ratio "$v" "$j")" "$(ratio "$j" "$l")"
done
