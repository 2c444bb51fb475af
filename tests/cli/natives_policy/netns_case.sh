#!/usr/bin/env bash
# Runs one policy case (run_case.sh's arguments) in a network and mount
# namespace of its own: loopback up with 198.51.100.7/32 beside its own
# addresses as the one allowed local address, and /etc/hosts replaced by
# netns/hosts (bind-mounted), so nothing leaves. Skips (77) where unshare
# is refused.
#
#   netns_case.sh ZORV_BINARY CASE.zorv [cross]
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ ${1:-} != --inside ]]; then
  if ! unshare --net --mount true 2>/dev/null; then
    echo "skipped: unshare --net --mount is refused here, so the policy cases cannot run"
    exit 77
  fi
  exec unshare --net --mount bash "${BASH_SOURCE[0]}" --inside "$@"
fi
shift

ip link set lo up || exit 1
ip addr add 198.51.100.7/32 dev lo || exit 1
mount --bind "$here/netns/hosts" /etc/hosts || exit 1

bash "$here/../run_case.sh" "$@"
