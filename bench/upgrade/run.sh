#!/usr/bin/env bash
# `zorv upgrade` of a 64 MiB release archive from the loopback TLS release
# host, beside the same fetch done by hand: `curl -s -o` of the archive and
# its checksum file, `sha256sum -c` and `tar -xzf`, their times summed.
# Each upgrade replaces a fresh stripped copy of the binary (the copy is not
# timed); best of RUNS with the ratio (goal: within 1.5x).
#
# Environment: ZORV (binary; default build/zorv), RUNS (timed runs, default 3).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
zorv=${ZORV:-$repo/build/zorv}
source "$here/../lib.sh"
[[ -x "$zorv" ]] || die "no zorv binary at $zorv (build it, or set ZORV)"
for tool in curl sha256sum tar strip openssl; do
    command -v "$tool" >/dev/null || die "$tool is required"
done

work=$(mktemp -d)
peers=$repo/tests/peers
cleanup() {
    bash "$peers/run_peer.sh" stop release_peer "$work/peer" || true
    rm -rf "$work"
}
trap cleanup EXIT

# The release: one `zorv` that answers --version, padded to 64 MiB with
# bytes the shell never reads.
name=zorv-v1.9.0-linux-x64.tar.gz
mkdir -p "$work/release"
{ printf '#!/bin/sh\necho "zorv 1.9.0"\nexit 0\n'; head -c 67108864 /dev/urandom; } >"$work/release/zorv"
chmod 755 "$work/release/zorv"
tar --format=ustar -C "$work/release" -czf "$work/$name" zorv
(cd "$work" && sha256sum "$name" >"$name.sha256")

bash "$peers/run_peer.sh" start release_peer "$work/peer"
saved=$work/peer/release_peer.saved
base=https://127.0.0.1:$(cat "$work/peer/release_peer.port")
dl=/zorvlang/zorv/releases/download/v1.9.0
python3 - "$saved/script.json" "$base" "$work/$name" <<'PY'
import json, os, sys
script, base, archive = sys.argv[1:]
name = os.path.basename(archive)
url = f"{base}/zorvlang/zorv/releases/download/v1.9.0/{name}"
record = {"tag_name": "v1.9.0", "draft": False, "prerelease": False, "published_at": "2026-01-01T00:00:00Z",
          "assets": [{"name": name, "browser_download_url": url, "size": os.path.getsize(archive)},
                     {"name": name + ".sha256", "browser_download_url": url + ".sha256",
                      "size": os.path.getsize(archive + ".sha256")}]}
json.dump({"/repos/zorvlang/zorv/releases/latest": {"body": json.dumps(record)},
           f"/zorvlang/zorv/releases/download/v1.9.0/{name}": {"body_file": archive},
           f"/zorvlang/zorv/releases/download/v1.9.0/{name}.sha256": {"body_file": archive + ".sha256"}},
          open(script, "w"))
PY
strip -o "$work/zorv.stripped" "$zorv"
export SSL_CERT_FILE=$saved/cert.pem
export ZORV_RELEASES_API_URL=$base/repos/zorvlang/zorv/releases
export ZORV_RELEASE_DOWNLOAD_URL_BASE=$base/zorvlang/zorv

elapsed_ms() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo -1; return; }
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}

best_upgrade=
best_manual=
for ((r = 0; r < runs; r++)); do
    inst=$work/inst$r/bin
    mkdir -p "$inst"
    cp "$work/zorv.stripped" "$inst/zorv"
    ln -s "$(dirname "$zorv")/zorv-lib" "$inst/zorv-lib"
    u=$(elapsed_ms "$inst/zorv" upgrade)
    [[ $u -ge 0 && $("$inst/zorv" --version) == "zorv 1.9.0" ]] || die "upgrade failed"
    rm -rf "$work/inst$r"

    hand=$work/hand$r
    mkdir -p "$hand"
    c=$(elapsed_ms curl -s --cacert "$SSL_CERT_FILE" -o "$hand/$name.sha256" "$base$dl/$name.sha256")
    c2=$(elapsed_ms curl -s --cacert "$SSL_CERT_FILE" -o "$hand/$name" "$base$dl/$name")
    s=$(cd "$hand" && elapsed_ms sha256sum -c "$name.sha256")
    t=$(elapsed_ms tar -C "$hand" -xzf "$hand/$name")
    m=$((c + c2 + s + t))
    rm -rf "$hand"
    if [[ -z $best_upgrade || $u -lt $best_upgrade ]]; then best_upgrade=$u; fi
    if [[ -z $best_manual || $m -lt $best_manual ]]; then best_manual=$m; fi
done

printf '%-16s %12s %12s %8s\n' benchmark "upgrade ms" "by hand ms" ratio
printf '%-16s %12s %12s %8s\n' "upgrade 64 MiB" "$best_upgrade" "$best_manual" "$(ratio "$best_upgrade" "$best_manual")"
