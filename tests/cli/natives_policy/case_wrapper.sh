#!/usr/bin/env bash
# Runs a command in new network and mount namespaces, so that nothing a
# case connects to leaves the machine: lo up with 198.51.100.7/32 beside
# its loopback addresses, and /etc/hosts replaced by the group's hosts file.
# Exits 77 (skip) when this host refuses the namespaces.
#
#   case_wrapper.sh COMMAND [ARG...]
group_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if ! unshare --net --mount true 2>/dev/null; then
  echo "skipped: unshare --net --mount is refused here" >&2
  exit 77
fi
exec unshare --net --mount bash -c '
  set -e
  ip link set lo up
  ip addr add 198.51.100.7/32 dev lo
  mount --bind "$0/hosts" /etc/hosts
  exec "$@"' "$group_dir" "$@"
