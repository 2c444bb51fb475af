#!/usr/bin/env bash
# Front-end speed: `zorv check` against `luac5.4 -p` and Python's py_compile,
# each on the same generated program (about 1 MiB of source per language).
#
# Environment: ZORV (binary; default build/zorv, else a Release build in
# build-bench/), RUNS (timed runs per tool, default 15), SEED (default 1),
# SIZE (most Zorv source bytes, default 1048576: the driver's limit), KEEP=1 keeps the sources.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-15}
seed=${SEED:-1}
size=${SIZE:-1048576}

die() { echo "run.sh: $*" >&2; exit 1; }

# The Lua compiler is only a yardstick, so it is fetched here and nowhere else.
if ! command -v luac5.4 >/dev/null; then
    echo "installing lua5.4 ..." >&2
    apt-get update -qq >/dev/null && apt-get install -y -qq lua5.4 >/dev/null \
        || die "could not install lua5.4"
fi
command -v python3 >/dev/null || die "python3 is required"
# The interpreter itself, not a version-manager shim that would add its own start-up.
python=$(python3 -c 'import sys; print(sys.executable)')

zorv=${ZORV:-}
if [[ -z "$zorv" ]]; then
    if [[ -x "$repo/build/zorv" ]]; then
        zorv="$repo/build/zorv"
    else
        echo "building zorv (Release) in build-bench/ ..." >&2
        cmake -S "$repo" -B "$repo/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
        ninja -C "$repo/build-bench" zorv >/dev/null
        zorv="$repo/build-bench/zorv"
    fi
fi
[[ -x "$zorv" ]] || die "no zorv binary at $zorv"

work=$(mktemp -d)
if [[ "${KEEP:-0}" != 1 ]]; then trap 'rm -rf "$work"' EXIT; fi
python3 "$here/generate.py" "$work" --seed "$seed" --size "$size" >/dev/null

pycompile='import py_compile, sys; py_compile.compile(sys.argv[1], cfile=sys.argv[2], doraise=True)'
names=("zorv check" "luac5.4 -p" "py_compile")
cmds=(
    "$(printf '%q check %q' "$zorv" "$work/bench.zorv")"
    "$(printf 'luac5.4 -p %q' "$work/bench.lua")"
    "$(printf '%q -c %q %q %q' "$python" "$pycompile" "$work/bench.py" "$work/bench.pyc")"
)
files=("$work/bench.zorv" "$work/bench.lua" "$work/bench.py")

# Each tool must accept its source, or its timing means nothing.
for i in 0 1 2; do
    if ! out=$(eval "${cmds[$i]}" 2>&1); then
        echo "$out" | head -20 >&2
        die "${names[$i]} rejected ${files[$i]} (KEEP=1 keeps it)"
    fi
done

# Microseconds now; EPOCHREALTIME costs no fork, date is the fallback.
now_us() {
    if [[ -n "${EPOCHREALTIME:-}" ]]; then
        local t=${EPOCHREALTIME/[.,]/}
        echo $((10#$t))
    else
        echo $(($(date +%s%N) / 1000))
    fi
}

# Prints "best median" in milliseconds for one command.
time_cmd() {
    local cmd=$1
    local json="$work/hf.json"
    if command -v hyperfine >/dev/null &&
        hyperfine --warmup 2 --runs "$runs" --export-json "$json" "$cmd" >/dev/null 2>&1; then
        python3 - "$json" <<'EOF'
import json, statistics, sys
t = json.load(open(sys.argv[1]))["results"][0]["times"]
print("%.2f %.2f" % (min(t) * 1e3, statistics.median(t) * 1e3))
EOF
        return
    fi
    local i t0 t1 samples=()
    for i in 1 2; do eval "$cmd" >/dev/null 2>&1; done
    for ((i = 0; i < runs; i++)); do
        t0=$(now_us)
        eval "$cmd" >/dev/null 2>&1
        t1=$(now_us)
        samples+=($((t1 - t0)))
    done
    printf '%s\n' "${samples[@]}" | sort -n | awk '
        { v[NR] = $1 }
        END {
            med = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%.2f %.2f\n", v[1] / 1000, med / 1000
        }'
}

declare -a best median
for i in 0 1 2; do
    read -r best[$i] median[$i] < <(time_cmd "${cmds[$i]}")
done

timer=$(command -v hyperfine >/dev/null && echo hyperfine || echo "shell loop")
echo "front-end benchmark: seed $seed, $runs runs per tool ($timer)"
echo "zorv: $zorv; lua: $(luac5.4 -v 2>&1 | cut -d' ' -f1-2); python: $python"
printf '%-12s %10s %10s %10s %10s\n' tool bytes "best ms" "median ms" "MiB/s"
for i in 0 1 2; do
    bytes=$(wc -c < "${files[$i]}")
    awk -v n="${names[$i]}" -v b="$bytes" -v t="${best[$i]}" -v m="${median[$i]}" 'BEGIN {
        printf "%-12s %10d %10.2f %10.2f %10.1f\n", n, b, t, m, (b / 1048576) / (t / 1000)
    }'
done
awk -v z="${best[0]}" -v zm="${median[0]}" -v l="${best[1]}" -v lm="${median[1]}" \
    -v p="${best[2]}" -v pm="${median[2]}" 'BEGIN {
    printf "ratio zorv/luac       best %.2f  median %.2f\n", z / l, zm / lm
    printf "ratio zorv/py_compile best %.2f  median %.2f\n", z / p, zm / pm
}'

# The compile and type-check stages beside lex+parse: the stage timer of the same build,
# built on demand beside the binary.
build_dir=$(dirname "$zorv")
if [[ -f "$build_dir/build.ninja" ]] && ninja -C "$build_dir" frontend_stages >/dev/null 2>&1; then
    "$build_dir/frontend_stages" "$work/bench.zorv" "$runs"
fi
