#!/usr/bin/env bash
# Instructions of `zorv run --jit` beside `zorv run` (callgrind counts, which
# do not move with the machine's load) over examples/benchmarks, with each
# program's jit/VM ratio, their median and geometric mean, and the worst.
#
# Environment: ZORV (binary; default build/zorv), JOBS (programs counted at
# once, default the core count), ONLY (a space-separated list of names),
# PROGRAMS (the folder of programs; bench/jit/untuned holds ones the JIT was
# not tuned on).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
zorv=${ZORV:-$repo/build/zorv}
jobs=${JOBS:-$(nproc)}

source "$here/../lib.sh"
[[ -x "$zorv" ]] || die "no zorv binary at $zorv (build it, or set ZORV)"
command -v valgrind >/dev/null || die "valgrind is required"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One count: the program's total instructions (Ir), or -1 when it fails.
count() {
    local out=$1; shift
    if valgrind --tool=callgrind --callgrind-out-file="$out.cg" "$@" >"$out.stdout" 2>"$out.log"; then
        sed -n 's/^summary: *//p' "$out.cg" | head -1 >"$out"
    else
        echo -1 >"$out"
    fi
    rm -f "$out.cg"
}
export -f count

names=()
programs=${PROGRAMS:-$repo/examples/benchmarks}
for program in "$programs"/*.zorv; do
    name=$(basename "$program" .zorv)
    if [[ -n ${ONLY:-} && " $ONLY " != *" $name "* ]]; then continue; fi
    names+=("$name")
done
for name in "${names[@]}"; do
    program="$programs/$name.zorv"
    printf '%s\0' "$work/$name.vm $zorv run $program" "$work/$name.jit $zorv run --jit $program"
done | xargs -0 -P "$jobs" -I{} bash -c 'count {}'

printf '%-26s %14s %14s %7s\n' program "vm Ir" "jit Ir" jit/vm
for name in "${names[@]}"; do
    v=$(cat "$work/$name.vm"); j=$(cat "$work/$name.jit")
    if ! cmp -s "$work/$name.vm.stdout" "$work/$name.jit.stdout"; then
        echo "$name: --jit printed other output than the VM" >&2
    fi
    printf '%-26s %14s %14s %7s\n' "$name" "$v" "$j" "$(awk -v a="$j" -v b="$v" 'BEGIN { if (a < 0 || b <= 0) print "-"; else printf "%.3f", a / b }')"
done | tee "$work/table"
awk 'NR > 0 && $2 > 0 && $3 > 0 { r[n++] = $3 / $2; l += log($3 / $2); if ($3 / $2 > w) { w = $3 / $2; wn = $1 } }
     END { if (n == 0) exit; asort(r); m = n % 2 ? r[(n + 1) / 2] : (r[n / 2] + r[n / 2 + 1]) / 2;
           printf "median %.3f, geometric mean %.3f, worst %s %.3f over %d programs\n", m, exp(l / n), wn, w, n }' "$work/table"
