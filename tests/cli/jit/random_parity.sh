#!/usr/bin/env bash
# Random programs (random_programs.py, one per seed) print the same and
# end the same under `run --jit` as on the VM alone; a failing seed's
# program is kept in the printed folder.
#
#   random_parity.sh ZORV_BINARY [FIRST_SEED COUNT]
set -uo pipefail
zorv=$1
first=${2:-1}
count=${3:-60}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [[ $(uname -m) != x86_64 ]]; then exit 77; fi
python=$(command -v python3) || { echo "python3 is needed" >&2; exit 1; }
work=$(mktemp -d)
failed=0
for ((seed = first; seed < first + count; seed++)); do
    program="$work/seed_$seed.zorv"
    "$python" "$here/random_programs.py" "$seed" >"$program" || { failed=1; continue; }
    if ! out=$(bash "$here/benchmarks_parity.sh" "$zorv" "$program" 2>&1); then
        echo "seed $seed differs ($program):"
        echo "$out"
        failed=1
    else
        rm -f "$program"
    fi
done
if ((failed)); then exit 1; fi
rm -rf "$work"
echo "random parity: $count programs agree"
