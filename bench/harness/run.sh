#!/usr/bin/env bash
# What the benchmark commands add to their children: `zorv bench-ssg
# --runs N` wall time per run beside hyperfine's mean of the same child
# (`zorv run s.zorv`), and one `zorv bench-cross` beside the two children's
# means summed. Goal: at most 1.10x for both.
#
# Environment: ZORV (binary; default build/zorv), RUNS (default 50).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-50}
zorv=${ZORV:-$repo/build/zorv}
source "$here/../lib.sh"
require_python
require_hyperfine

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The workspace root the children run in.
mkdir tmp
cat >s.zorv <<'ZORV'
print("ZORV_SSG_FILES=10")
print("ZORV_SSG_BUILD_MS=100")
print("ZORV_SSG_FILES_PER_SEC=100")
print("ZORV_SSG_CHECKSUM=123456789012345678901234")
ZORV
cat >z.zorv <<'ZORV'
print("ZORV_PARALLEL_MAP_MS=10")
print("ZORV_PARALLEL_MAP_CHECKSUM=42")
ZORV
cat >p.py <<'PY'
print("PYTHON_PROCESS_POOL_MS=20")
print("PYTHON_PROCESS_POOL_CHECKSUM=42")
PY

# Mean seconds of a command under hyperfine, without a shell.
hyperfine_mean() {
    hyperfine -N --warmup 3 --runs "$runs" --export-json hf.json "$1" >/dev/null
    "$python" -c 'import json, sys; print(json.load(open(sys.argv[1]))["results"][0]["mean"])' hf.json
}

# Wall seconds of one run of the command.
wall_seconds() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { print ns / 1e9 }'
}

"$zorv" bench-ssg --zorv-script s.zorv --runs 3 >/dev/null  # warm the caches
ssg_child=$(hyperfine_mean "$zorv run $work/s.zorv")
ssg_wall=$(wall_seconds "$zorv" bench-ssg --zorv-script s.zorv --runs "$runs")
zorv_child=$(hyperfine_mean "$zorv run z.zorv")
python_child=$(hyperfine_mean "$python p.py")
cross_wall=$(hyperfine_mean "$zorv bench-cross --zorv-script z.zorv --python-script p.py --python $python")

awk -v runs="$runs" -v sc="$ssg_child" -v sw="$ssg_wall" -v zc="$zorv_child" -v pc="$python_child" -v cw="$cross_wall" 'BEGIN {
    printf "%-34s %12s %12s %8s\n", "benchmark", "command ms", "children ms", "ratio"
    per_run = sw / runs
    printf "%-34s %12.2f %12.2f %8.2f  (goal <= 1.10)\n", "bench-ssg per run (" runs " runs)", per_run * 1e3, sc * 1e3, per_run / sc
    printf "%-34s %12.2f %12.2f %8.2f  (goal <= 1.10)\n", "bench-cross", cw * 1e3, (zc + pc) * 1e3, cw / (zc + pc)
}'
