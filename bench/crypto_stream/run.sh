#!/usr/bin/env bash
# Stream AEAD on a 64 MiB file beside python3's AESGCM over the same frames
# (65536-byte chunks), both reading from the page cache and syncing their
# output; best of RUNS and the ratio for sealing and for opening.
#
# Environment: ZORV (binary; default build/zorv), RUNS (timed runs, default 3).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
zorv=${ZORV:-$repo/build/zorv}
source "$here/../lib.sh"
require_python
"$python" -c 'import cryptography' 2>/dev/null || die "python3 cryptography is required"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 67108864 /dev/urandom >big.bin
cat big.bin >/dev/null

printf '%-10s %10s %10s %8s\n' benchmark "zorv ms" "python ms" ratio
z=$(best_ms "$work/z_seal" "$zorv" run "$here/encrypt.zorv")
p=$(best_ms "$work/p_seal" "$python" "$here/stream_aead.py" seal big.bin py.enc)
[[ $(cat "$work/z_seal") == $(cat "$work/p_seal") ]] || echo "seal: digests differ" >&2
printf '%-10s %10s %10s %8s\n' seal "$z" "$p" "$(ratio "$z" "$p")"
z=$(best_ms "$work/z_open" "$zorv" run "$here/decrypt.zorv")
p=$(best_ms "$work/p_open" "$python" "$here/stream_aead.py" open big.enc py.dec)
[[ $(cat "$work/z_open") == $(cat "$work/p_open") ]] || echo "open: digests differ" >&2
printf '%-10s %10s %10s %8s\n' open "$z" "$p" "$(ratio "$z" "$p")"
