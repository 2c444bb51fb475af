#!/usr/bin/env bash
# vec_top_k against NumPy on 1, 2 and 4 CPUs (the worker pool follows the
# CPU affinity mask). Needs python3 with numpy; prints milliseconds and ratios.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
zorv=${ZORV:-$here/../../build/zorv}
python=${PYTHON:-/usr/bin/python3}
printf '%-6s %10s %10s %8s\n' cpus "zorv ms" "numpy ms" ratio
for cpus in 1 2 4; do
    mask=0-$((cpus - 1))
    z=$(OMP_NUM_THREADS=$cpus OPENBLAS_NUM_THREADS=$cpus taskset -c "$mask" "$zorv" run "$here/top_k.zorv")
    n=$(OMP_NUM_THREADS=$cpus OPENBLAS_NUM_THREADS=$cpus taskset -c "$mask" "$python" "$here/top_k.py")
    awk -v c="$cpus" -v z="$z" -v n="$n" 'BEGIN { printf "%-6s %10.2f %10.2f %8.2f\n", c, z, n, z / n }'
done
