#!/usr/bin/env bash
# SIGINT while a script runs a child: the first signal cancels the running
# child and every later run, the second one ends zorv as the default
# action would. Nothing the script started outlives it.
#
#   process_interrupt.sh ZORV_BINARY
set -uo pipefail

zorv=$(realpath "$1")
scratch=$(mktemp -d)
marker="sleep 31.$$"
pid=
cleanup() {
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "process_interrupt: $*" >&2
  exit 1
}

cat >"$scratch/interrupted.zorv" <<ZORV
let first = execute_status("touch ready; $marker")
if !first.cancelled || first.exitcode != -1 { exit(5) }
let later = execute_status("$marker")
if !later.cancelled || later.success { exit(6) }
sleep(30000)
exit(7)
ZORV

cd "$scratch" || exit 1
"$zorv" run interrupted.zorv </dev/null >/dev/null 2>&1 &
pid=$!

# Waits up to ten seconds for a condition.
wait_for() {
  for _ in $(seq 100); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

wait_for '[[ -e ready ]]' || fail "the first child never started"
kill -INT "$pid"
wait_for '! pgrep -f "$marker" >/dev/null' || fail "the first signal left a child running"
sleep 1
kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "the first signal ended zorv (status $?)"; }
kill -INT "$pid"
wait_for '! kill -0 "$pid" 2>/dev/null' || fail "the second signal did not end zorv"
wait "$pid"
status=$?
pid=
[[ $status == 130 ]] || fail "expected status 130 after the second signal, got $status"
if pgrep -f "$marker" >/dev/null; then fail "a child outlived the run"; fi
exit 0
