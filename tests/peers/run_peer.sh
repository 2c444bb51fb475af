#!/usr/bin/env bash
# Starts or stops one test peer of this directory, by PID.
#
#   run_peer.sh start NAME DIR   runs NAME.py on 127.0.0.1 port 0, waits for
#                                DIR/NAME.port, keeps its PID in DIR/NAME.pid
#   run_peer.sh stop NAME DIR    ends that process
set -euo pipefail

action=$1 name=$2 dir=$3
peers=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The system interpreter starts far faster than a version-manager shim.
python=/usr/bin/python3
[[ -x $python ]] || python=python3
pid_file=$dir/$name.pid
port_file=$dir/$name.port

case $action in
  start)
    mkdir -p "$dir"
    if [[ -f $pid_file ]]; then kill "$(cat "$pid_file")" 2>/dev/null || true; fi
    rm -f "$port_file" "$pid_file"
    # Detached from the caller's output, so the test runner does not wait on it.
    setsid "$python" "$peers/$name.py" --port-file "$port_file" --save-dir "$dir/$name.saved" \
      </dev/null >"$dir/$name.log" 2>&1 &
    echo $! >"$pid_file"
    for _ in $(seq 100); do
      [[ -s $port_file ]] && exit 0
      sleep 0.1
    done
    echo "peer $name did not publish its port" >&2
    cat "$dir/$name.log" >&2
    kill "$(cat "$pid_file")" 2>/dev/null || true
    exit 1
    ;;
  stop)
    if [[ -f $pid_file ]]; then
      kill "$(cat "$pid_file")" 2>/dev/null || true
      rm -f "$pid_file" "$port_file"
    fi
    ;;
  *)
    echo "usage: run_peer.sh start|stop NAME DIR" >&2
    exit 2
    ;;
esac
