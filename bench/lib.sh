# Shared by the benchmark scripts: the yardstick tools, best-of-N timing and
# ratios. Source it after setting `runs`; it sets `python` and checks `zorv`.

die() { echo "$(basename "$0"): $*" >&2; exit 1; }

# Lua is only a yardstick, so it is fetched here and nowhere else; python is
# the interpreter itself, not a version-manager shim that adds its start-up.
require_yardsticks() {
    if ! command -v lua5.4 >/dev/null; then
        echo "installing lua5.4 ..." >&2
        apt-get update -qq >/dev/null && apt-get install -y -qq lua5.4 >/dev/null || die "could not install lua5.4"
    fi
    require_python
}

# For the benchmarks that compare with CPython only.
require_python() {
    command -v python3 >/dev/null || die "python3 is required"
    python=$(python3 -c 'import sys; print(sys.executable)')
    [[ -x "$zorv" ]] || die "no zorv binary at $zorv (build it, or set ZORV)"
}

# hyperfine times whole processes; fetched on demand like Lua.
require_hyperfine() {
    if ! command -v hyperfine >/dev/null; then
        echo "installing hyperfine ..." >&2
        apt-get update -qq >/dev/null && apt-get install -y -qq hyperfine >/dev/null || die "could not install hyperfine"
    fi
}

# Best wall time in milliseconds of `runs` runs of the command (-1 when it
# fails); the output of the first run is kept in the file named first, so
# the languages can be checked to agree on the answer.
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

# Callgrind instructions of `$zorv run FILE`; its scratch goes in `$work`.
count_instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$work/cg" "$zorv" run "$1" >/dev/null 2>"$work/log" ||
        die "$1 failed: $(tail -3 "$work/log")"
    sed -n 's/^summary: *//p' "$work/cg" | head -1
}

# For each kind named: the instructions of the program the caller's
# `program KIND SIZE` writes, at `$n`, 2n and 4n items, and each count over
# the one before (about 2 when the work is linear, about 4 when quadratic).
doubling_table() {
    printf '%-8s %10s %14s %8s\n' kind items instructions ratio
    local kind size ir r previous
    for kind in "$@"; do
        previous=
        for size in "$n" $((n * 2)) $((n * 4)); do
            program "$kind" "$size" >"$work/$kind.zorv"
            ir=$(count_instructions "$work/$kind.zorv")
            r=-
            [[ -n $previous ]] && r=$(awk -v a="$ir" -v b="$previous" 'BEGIN { printf "%.2f", a / b }')
            printf '%-8s %10s %14s %8s\n' "$kind" "$size" "$ir" "$r"
            previous=$ir
        done
    done
}
