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
