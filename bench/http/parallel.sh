#!/usr/bin/env bash
# parallel_http over 128 URLs of the local HTTP peer (tests/peers), beside
# CPython fetching the same URLs with urllib on 128 threads. Both sides
# include their start-up; prints the best milliseconds and the ratio.
#
# Environment: ZORV (binary; default build/zorv), RUNS (timed runs, default
# 5), SIZE (bytes per response, default 4096).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-5}
size=${SIZE:-4096}
zorv=${ZORV:-$repo/build/zorv}

source "$here/../lib.sh"
require_python

work=$(mktemp -d)
peer_pid=
trap '[[ -n $peer_pid ]] && kill "$peer_pid" 2>/dev/null; rm -rf "$work"' EXIT
# The test peer with a listen backlog that holds 128 connections at once
# (its default of 5 makes both sides wait for SYN retransmits).
"$python" -c '
import sys
sys.path.insert(0, sys.argv[1])
import http_peer
http_peer.Server.request_queue_size = 256
sys.argv = ["http_peer", "--port-file", sys.argv[2]]
http_peer.main()
' "$repo/tests/peers" "$work/port" >"$work/peer.log" 2>&1 &
peer_pid=$!
for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.1; done
[[ -s $work/port ]] || die "the HTTP peer did not start"
base="http://127.0.0.1:$(cat "$work/port")/bytes/$size"

cat >"$work/parallel.zorv" <<ZORV
mut urls = []
for i in range(128) { urls = append(urls, "$base?i=" + str(i)) }
mut total = 0
for r in parallel_http(urls) { total = total + len(r["body"]) }
print(total)
ZORV
cat >"$work/parallel.py" <<PY
import threading, urllib.request
results = [None] * 128
def fetch(i):
    with urllib.request.urlopen("$base?i=%d" % i) as response:
        results[i] = response.read()
threads = [threading.Thread(target=fetch, args=(i,)) for i in range(128)]
for t in threads: t.start()
for t in threads: t.join()
print(sum(len(r) for r in results))
PY

z=$(best_ms "$work/z" "$zorv" run "$work/parallel.zorv")
p=$(best_ms "$work/p" "$python" "$work/parallel.py")
if [[ $(cat "$work/z") != $(cat "$work/p") ]]; then
    echo "zorv printed '$(cat "$work/z")', python '$(cat "$work/p")'" >&2
fi
printf '%-24s %10s %10s %9s\n' benchmark "zorv ms" "python ms" zorv/py
printf '%-24s %10s %10s %9s\n' "parallel_http x128" "$z" "$p" "$(ratio "$z" "$p")"
