#!/usr/bin/env bash
# JSON Lines natives beside a CPython loop on about 200 MB: jsonl_write in
# batches against json.dumps per line, a jsonl_read_chunk loop against
# json.loads per line, and jsonl_sort by one field against sorted() by that
# field. One run each (start-up included); prints the times and the ratios.
#
# Environment: ZORV (binary; default build/zorv), ZORV_FLAGS (default none:
# the bytecode VM), RECORDS (default 1,400,000, about 200 MB).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=1
zorv=${ZORV:-$repo/build/zorv}
records=${RECORDS:-1400000}
read -r -a zorv_flags <<<"${ZORV_FLAGS:-}"

source "$here/../lib.sh"
require_python

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

row() { printf '%-12s %9s %9s %9s\n' "$@"; }
row benchmark "zorv ms" "python ms" zorv/py
z=$(best_ms "$work/w.z" "$zorv" run "${zorv_flags[@]}" "$here/jsonl_write.zorv" "$work/z.jsonl" "$records")
p=$(best_ms "$work/w.p" "$python" "$here/jsonl_write.py" "$work/p.jsonl" "$records")
row write "$z" "$p" "$(ratio "$z" "$p")"
cmp -s "$work/z.jsonl" "$work/p.jsonl" || echo "write: the two files differ" >&2
echo "file: $(stat -c %s "$work/z.jsonl") bytes" >&2
z=$(best_ms "$work/r.z" "$zorv" run "${zorv_flags[@]}" "$here/jsonl_read.zorv" "$work/z.jsonl")
p=$(best_ms "$work/r.p" "$python" "$here/jsonl_read.py" "$work/z.jsonl")
row read "$z" "$p" "$(ratio "$z" "$p")"
z=$(best_ms "$work/s.z" "$zorv" run "${zorv_flags[@]}" "$here/jsonl_sort.zorv" "$work/z.jsonl" "$work/z.sorted")
p=$(best_ms "$work/s.p" "$python" "$here/jsonl_sort.py" "$work/z.jsonl" "$work/p.sorted")
row sort "$z" "$p" "$(ratio "$z" "$p")"
# Equal names keep source order in python and come out by bytes here.
cmp -s <(sort "$work/z.sorted") <(sort "$work/p.sorted") || echo "sort: the two outputs hold different records" >&2
for name in w r s; do
    if [[ $(cat "$work/$name.z") != $(cat "$work/$name.p") ]]; then
        echo "$name: zorv printed '$(cat "$work/$name.z")', python '$(cat "$work/$name.p")'" >&2
    fi
done
