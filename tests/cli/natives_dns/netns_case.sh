#!/usr/bin/env bash
# Runs one DNS case (run_case.sh's arguments) in a network and mount
# namespace of its own: loopback up, /etc/resolv.conf naming the DNS
# responder on 127.0.0.1:53 and /etc/hosts replaced by netns/hosts, both
# bind-mounted, so nothing leaves. Skips (77) where unshare is refused.
#
#   netns_case.sh ZORV_BINARY CASE.zorv [cross]
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ ${1:-} != --inside ]]; then
  if ! unshare --net --mount true 2>/dev/null; then
    echo "skipped: unshare --net --mount is refused here, so the DNS cases cannot run"
    exit 77
  fi
  exec unshare --net --mount bash "${BASH_SOURCE[0]}" --inside "$@"
fi
shift

python=/usr/bin/python3
[[ -x $python ]] || python=python3
scratch=$(mktemp -d)
responder=
cleanup() {
  if [[ -n $responder ]]; then
    kill "$responder" 2>/dev/null
    wait "$responder" 2>/dev/null
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

ip link set lo up || exit 1
echo "nameserver 127.0.0.1" >"$scratch/resolv.conf"
mount --bind "$scratch/resolv.conf" /etc/resolv.conf || exit 1
mount --bind "$here/netns/hosts" /etc/hosts || exit 1

"$python" "$here/../../peers/dns_responder.py" --host 127.0.0.1 --port 53 --ready "$scratch/ready" &
responder=$!
for _ in $(seq 100); do
  [[ -s $scratch/ready ]] && break
  if ! kill -0 "$responder" 2>/dev/null; then
    echo "the DNS responder did not start"
    exit 1
  fi
  sleep 0.05
done
[[ -s $scratch/ready ]] || { echo "the DNS responder did not get ready"; exit 1; }

bash "$here/../run_case.sh" "$@"
