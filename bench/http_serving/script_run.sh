#!/usr/bin/env bash
# A script route answering 20 bytes under `zorv run` beside the same route
# in CPython's ThreadingHTTPServer (HTTP/1.1 keep-alive, like the zorv
# server): wrk -t2 -c32, best of RUNS, requests per second and the ratio.
#
# Environment: ZORV (binary; default build/zorv), ZORV_FLAGS (for example
# --interpreter), RUNS (default 3), DURATION (per wrk run, default 10s).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
duration=${DURATION:-10s}
zorv=${ZORV:-$repo/build/zorv}
source "$here/lib.sh"
[[ -x $zorv ]] || die "no zorv binary at $zorv (build it, or set ZORV)"

work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do stop "$p"; done; rm -rf "$work"' EXIT

zport=$(free_port)
cat >"$work/route.zorv" <<ZORV
func hello(req) {
    return http_response(200, "12345678901234567890")
}
let s := http_listen("127.0.0.1", $zport).route("GET", "/hello", hello)
print(s.listen())
ZORV
# The in-flight cap defaults to exactly wrk's 32 connections; raised so no run meets it.
ZORV_HTTP_SERVER_MAX_IN_FLIGHT=1024 "$zorv" run ${ZORV_FLAGS:-} "$work/route.zorv" >"$work/zorv.log" 2>&1 &
pids+=($!)
pport=$(free_port)
cat >"$work/route.py" <<'PY'
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

class Hello(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        body = b"12345678901234567890"
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=UTF-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass

ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Hello).serve_forever()
PY
python3 "$work/route.py" "$pport" >"$work/python.log" 2>&1 &
pids+=($!)
wait_port "$zport"; wait_port "$pport"

z=$(best_rps "http://127.0.0.1:$zport/hello")
p=$(best_rps "http://127.0.0.1:$pport/hello")
printf '%-28s %12s\n' "server" "requests/s"
printf '%-28s %12s\n' "zorv run ${ZORV_FLAGS:-}" "$z" "python ThreadingHTTPServer" "$p"
echo "zorv/python: $(ratio "$z" "$p")x (goal >= 3)"
