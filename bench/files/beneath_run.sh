#!/usr/bin/env bash
# Rooted file natives against their yardsticks: sha256_file_beneath on a
# 256 MiB file beside sha256sum and CPython's hashlib, and list_dir_beneath
# over 100,000 entries beside CPython's os.scandir. The fixtures are built
# once in a scratch directory and read from the page cache.
#
# Environment: ZORV (binary; default build/zorv), RUNS (timed runs, default 5).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-5}
zorv=${ZORV:-$repo/build/zorv}
source "$here/../lib.sh"
require_python

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 268435456 /dev/urandom >big.bin
mkdir many
"$python" -c 'import os
for i in range(100000): open(os.path.join("many", "entry-%06d.json" % ((i * 7919) % 100000)), "w").close()'
cat big.bin >/dev/null

printf '%-14s %10s %12s %10s %12s\n' benchmark "zorv ms" "sha256sum ms" "python ms" "ratios"
z=$(best_ms "$work/z" "$zorv" run "$here/beneath_sha256.zorv")
s=$(best_ms "$work/s" sha256sum big.bin)
p=$(best_ms "$work/p" "$python" "$here/beneath_sha256.py")
[[ $(cut -d' ' -f1 "$work/z") == $(cut -d' ' -f1 "$work/s") ]] || echo "sha256: digests differ" >&2
printf '%-14s %10s %12s %10s %12s\n' sha256 "$z" "$s" "$p" "$(ratio "$z" "$s")/$(ratio "$z" "$p")"
z=$(best_ms "$work/z" "$zorv" run "$here/beneath_list.zorv")
p=$(best_ms "$work/p" "$python" "$here/beneath_list.py")
cmp -s "$work/z" "$work/p" || echo "list: outputs differ" >&2
printf '%-14s %10s %12s %10s %12s\n' list_100k "$z" "-" "$p" "$(ratio "$z" "$p")"
