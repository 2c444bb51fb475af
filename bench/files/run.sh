#!/usr/bin/env bash
# Plain-path file natives against CPython: 200 whole-file reads and 200
# atomic writes of a 1 MiB text, each program run in a scratch directory
# holding the input. Start-up is included on both sides.
#
# Environment: ZORV (binary; default build/zorv), ZORV_FLAGS (run flags),
# RUNS (timed runs, default 3).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
zorv=${ZORV:-$repo/build/zorv}
read -r -a zorv_flags <<<"${ZORV_FLAGS:-}"

source "$here/../lib.sh"
require_python

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" -c 'import sys; sys.stdout.write("".join("line %07d of the text\n" % i for i in range(47663))[:1048576])' >"$work/input.txt"
cd "$work"

printf '%-14s %10s %10s %9s\n' benchmark "zorv ms" "python ms" zorv/py
for name in read write_atomic; do
    z=$(best_ms "$work/z" "$zorv" run "${zorv_flags[@]}" "$here/files_$name.zorv")
    p=$(best_ms "$work/p" "$python" "$here/files_$name.py")
    if ! cmp -s "$work/z" "$work/p"; then
        echo "$name: zorv printed '$(tr '\n' ' ' <"$work/z")', python '$(tr '\n' ' ' <"$work/p")'" >&2
    fi
    printf '%-14s %10s %10s %9s\n' "$name" "$z" "$p" "$(ratio "$z" "$p")"
done
