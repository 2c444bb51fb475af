#!/usr/bin/env bash
# Runs CMD... against a real Secret Service: a private D-Bus session bus
# with a scratch gnome-keyring whose login keyring is created unlocked.
# HOME and the XDG folders point into a scratch folder, so nothing of the
# user's own keyring is read or changed. Exits with CMD's status (CMD runs
# under `timeout`), or 77 when gnome-keyring is not installed.
#
#   with_keyring.sh CMD [ARG...]
set -uo pipefail

if [[ ${ZORV_KEYRING_SESSION:-} != 1 ]]; then
  for tool in gnome-keyring-daemon dbus-run-session dbus-send; do
    command -v "$tool" >/dev/null || { echo "with_keyring: $tool is not installed" >&2; exit 77; }
  done
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/run"
  chmod 700 "$scratch/run"
  # A session bus of our own; the inner half below runs on it. The bus
  # daemon's complaint that it may not raise its descriptor limit (as an
  # unprivileged or contained user) is dropped.
  HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config \
    XDG_CACHE_HOME=$scratch/cache XDG_RUNTIME_DIR=$scratch/run ZORV_KEYRING_SESSION=1 \
    dbus-run-session -- bash "${BASH_SOURCE[0]}" "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
  status=$?
  wait
  exit $status
fi

# Inside the session: the daemon must own the name before CMD starts, or
# the bus would activate a second daemon, which fails on its unlock prompt.
printf 'zorv-keyring-test\n' |
  gnome-keyring-daemon --foreground --unlock --components=secrets >"$XDG_RUNTIME_DIR/keyring.log" 2>&1 &
daemon=$!
stop_daemon() {
  kill "$daemon" 2>/dev/null
  wait "$daemon" 2>/dev/null
}
trap stop_daemon EXIT

has_owner() {
  dbus-send --session --dest=org.freedesktop.DBus --type=method_call --print-reply \
    /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true'
}
ready=0
for _ in $(seq 1 400); do
  if has_owner; then ready=1; break; fi
  kill -0 "$daemon" 2>/dev/null || break
  sleep 0.05
done
if ((!ready)); then
  echo "with_keyring: gnome-keyring-daemon did not come up" >&2
  cat "$XDG_RUNTIME_DIR/keyring.log" >&2
  exit 1
fi

timeout 120 "$@"
