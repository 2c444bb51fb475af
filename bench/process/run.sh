#!/usr/bin/env bash
# Process natives beside CPython's subprocess.run: starting a trivial
# program through the shell and directly, and capturing 16 MiB of output.
# Prints the best wall time of each and the ratio.
#
# Environment: ZORV (binary; default build/zorv), RUNS (timed runs, default 3).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
zorv=${ZORV:-$repo/build/zorv}

source "$here/../lib.sh"
require_python

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-16s %10s %10s %9s\n' benchmark "zorv ms" "python ms" zorv/py
for program in "$here"/*.zorv; do
    name=$(basename "$program" .zorv)
    z=$(best_ms "$work/z" "$zorv" run "$program")
    p=$(best_ms "$work/p" "$python" "$here/$name.py")
    if [[ $(cat "$work/z") != $(cat "$work/p") ]]; then
        echo "$name: zorv printed '$(cat "$work/z")', python '$(cat "$work/p")'" >&2
    fi
    printf '%-16s %10s %10s %9s\n' "$name" "$z" "$p" "$(ratio "$z" "$p")"
done
