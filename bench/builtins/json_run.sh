#!/usr/bin/env bash
# JSON encode and decode of a ~1 MB document: zorv's to_json/parse_json
# (under --interpreter) beside CPython's json module and a pure-Lua encoder
# and decoder (Lua 5.4 has no JSON library). Each program first builds the
# document; the time of a build-only run is taken off, and what is left is
# divided by the repeat count. Prints milliseconds per operation and ratios.
#
# Environment: ZORV (binary; default build/zorv), RUNS (timed runs per
# measurement, default 3), REPEATS (operations per run, default 10).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
repeats=${REPEATS:-10}
zorv=${ZORV:-$repo/build/zorv}

source "$here/../lib.sh"
require_yardsticks

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The zorv program takes its mode and count from its first two lines.
zorv_program() {
    sed -e "s/^let mode = .*/let mode = \"$1\"/" -e "s/^let repeats = .*/let repeats = $2/" \
        "$here/json_bench.zorv" >"$work/json_$1.zorv"
    echo "$work/json_$1.zorv"
}

# Best wall time in milliseconds of `runs` runs of the command.
best_ms() {
    local best=
    for ((r = 0; r < runs; r++)); do
        local start end
        start=$(date +%s%N)
        "$@" >/dev/null || die "failed: $*"
        end=$(date +%s%N)
        local ms=$(((end - start) / 1000000))
        if [[ -z $best || $ms -lt $best ]]; then best=$ms; fi
    done
    echo "$best"
}

per_op() { awk -v t="$1" -v b="$2" -v n="$repeats" 'BEGIN { printf "%.1f", (t - b) / n }'; }

measure() {  # name, then the command with MODE and COUNT placeholders
    local name=$1; shift
    local build encode decode
    local build_cmd=("${@//MODE/build}") encode_cmd=("${@//MODE/encode}") decode_cmd=("${@//MODE/decode}")
    build=$(best_ms "${build_cmd[@]//COUNT/1}")
    encode=$(best_ms "${encode_cmd[@]//COUNT/$repeats}")
    decode=$(best_ms "${decode_cmd[@]//COUNT/$repeats}")
    echo "$name $(per_op "$encode" "$build") $(per_op "$decode" "$build")"
}

size=$(python3 "$here/json_bench.py" build 1)
for mode in build encode decode; do zorv_program "$mode" "$repeats" >/dev/null; done
read -r _ ze zd < <(measure zorv "$zorv" run --interpreter "$work/json_MODE.zorv")
read -r _ le ld < <(measure lua lua5.4 "$here/json_bench.lua" MODE COUNT)
read -r _ pe pd < <(measure python python3 "$here/json_bench.py" MODE COUNT)

echo "document: $size bytes of compact JSON; $repeats operations per run, best of $runs runs"
printf '%-8s %12s %12s\n' "" "encode ms" "decode ms"
printf '%-8s %12s %12s\n' zorv "$ze" "$zd" lua "$le" "$ld" python "$pe" "$pd"
printf '%-8s %12s %12s\n' zorv/lua "$(ratio "$ze" "$le")" "$(ratio "$zd" "$ld")"
printf '%-8s %12s %12s\n' zorv/py "$(ratio "$ze" "$pe")" "$(ratio "$zd" "$pd")"
