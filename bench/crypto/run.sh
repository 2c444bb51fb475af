#!/usr/bin/env bash
# sha256_file on a 64 MiB file beside `openssl dgst -sha256`, both reading
# from the page cache; best of RUNS and the ratio, for the whole process and
# for the call alone (zorv's start-up left out).
#
# Environment: ZORV (binary; default build/zorv), RUNS (timed runs, default 3).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
zorv=${ZORV:-$repo/build/zorv}
source "$here/../lib.sh"
[[ -x "$zorv" ]] || die "no zorv binary at $zorv (build it, or set ZORV)"
command -v openssl >/dev/null || die "openssl is required"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 67108864 /dev/urandom >big.bin
cat big.bin >/dev/null

printf '%-14s %10s %10s %8s\n' benchmark "zorv ms" "openssl ms" ratio
z=$(best_ms "$work/z" "$zorv" run "$here/sha256_file.zorv")
o=$(best_ms "$work/o" openssl dgst -sha256 -r big.bin)
[[ $(cut -d' ' -f1 "$work/z") == $(cut -d' ' -f1 "$work/o") ]] || echo "sha256_file: digests differ" >&2
printf '%-14s %10s %10s %8s\n' sha256_file "$z" "$o" "$(ratio "$z" "$o")"
call=
for ((r = 0; r < runs; r++)); do
    ms=$("$zorv" run "$here/sha256_file.zorv" | awk '{ printf "%d", $2 }')
    if [[ -z $call || $ms -lt $call ]]; then call=$ms; fi
done
printf '%-14s %10s %10s %8s\n' "  call alone" "$call" "$o" "$(ratio "$call" "$o")"
