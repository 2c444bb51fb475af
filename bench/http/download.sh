#!/usr/bin/env bash
# http_download_file of 256 MiB beside `curl -o`, both from the same local
# peer (tests/peers/http_peer.py, its transfer route); best of RUNS wall
# times and zorv's rate as a fraction of curl's (1.00: as fast), for the
# whole process and for the call alone (zorv's start-up left out).
#
# zorv also hashes the body and flushes the file before it publishes it;
# curl does neither, so the ratio charges zorv for both.
#
# Environment: ZORV (binary; default build/zorv), RUNS (timed runs, default 3).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
zorv=${ZORV:-$repo/build/zorv}
source "$here/../lib.sh"
[[ -x "$zorv" ]] || die "no zorv binary at $zorv (build it, or set ZORV)"
command -v curl >/dev/null || die "curl is required"

work=$(mktemp -d)
peers=$work/peers
cleanup() {
    bash "$repo/tests/peers/run_peer.sh" stop http_peer "$peers" || true
    rm -rf "$work"
}
trap cleanup EXIT
bash "$repo/tests/peers/run_peer.sh" start http_peer "$peers"
size=268435456
url="http://127.0.0.1:$(cat "$peers/http_peer.port")/transfer/blob/$size"
cd "$work"
cat >download.zorv <<ZORV
let start = time_us()
let r = http_download_file("$url", "zorv.bin", {"max_bytes": $size, "overwrite": true})
println(r["bytes"], r["sha256"], (time_us() - start) / 1000)
ZORV

z=$(best_ms "$work/z" "$zorv" run download.zorv)
c=$(best_ms "$work/c" curl -s -o curl.bin "$url")
[[ $(cut -d' ' -f1 "$work/z") == "$size" && $(stat -c %s curl.bin) == "$size" ]] || echo "download: sizes differ" >&2
[[ $(cut -d' ' -f2 "$work/z") == $(sha256sum curl.bin | cut -d' ' -f1) ]] || echo "download: digests differ" >&2
printf '%-20s %10s %10s %12s\n' benchmark "zorv ms" "curl ms" "rate ratio"
printf '%-20s %10s %10s %12s\n' "download 256 MiB" "$z" "$c" "$(ratio "$c" "$z")"
call=
for ((r = 0; r < runs; r++)); do
    ms=$("$zorv" run download.zorv | awk '{ printf "%d", $3 }')
    if [[ -z $call || $ms -lt $call ]]; then call=$ms; fi
done
printf '%-20s %10s %10s %12s\n' "  call alone" "$call" "$c" "$(ratio "$c" "$call")"
