"""Streaming answers end to end: a handler passes on the streaming body of
a request it made to the HTTP peer. Headers of the hop are dropped, the
length is kept or the body chunked, the script's callback sees every
event, a stream is written once, and an upload route streams too.
Usage: streaming.py ZORV RUNTIME (ZORV_HTTP_PEERS names the peer's folder)"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from http_server_case import Checks, Server, exchange  # noqa: E402

ZORV, RUNTIME = sys.argv[1], sys.argv[2]

SCRIPT = r'''
let U = "http://127.0.0.1:PEER"
func opened(path, options) {
  match http_request(U + path, options) {
    case Ok(v): { return v }
    case Err(e): { return http_response(502, to_string(e)) }
  }
}
func note(e) {
  append_file("EVENTS", e["type"] + "\n")
  return true
}
func stop(e) {
  append_file("STOPPED", e["type"] + "\n")
  return false
}
let kept = opened("/bytes/5", {"response_stream": true})
func sized(req) {
  let s = opened("/bytes/40000", {"response_stream": true})
  return set_header(set_header(set_header(s, "X-Trace", "t1"), "Keep-Alive", "timeout=5"), "Transfer-Encoding", "gzip")
}
func chunked(req) { return opened("/bytes/3000?length=0", {"response_stream": true}) }
func watched(req) {
  match http_request(U + "/bytes/20", {"response_stream": true}, note) {
    case Ok(v): { return v }
    case Err(e): { return http_response(502, to_string(e)) }
  }
}
func stopped(req) {
  match http_request(U + "/bytes/1000000?length=0", {"response_stream": true}, stop) {
    case Ok(v): { return v }
    case Err(e): { return http_response(502, to_string(e)) }
  }
}
func again(req) { return kept }
func allow(req) { return true }
func upload_stream(req) { return opened("/bytes/7", {"response_stream": true}) }
let s = http_listen("127.0.0.1", PORT)
  .route("GET", "/sized", sized)
  .route("GET", "/chunked", chunked)
  .route("GET", "/watched", watched)
  .route("GET", "/stopped", stopped)
  .route("GET", "/again", again)
  .route_upload("POST", "/up", "SPOOL", 1024, allow, upload_stream)
print(s.listen())
'''


def runs_of(path):
    """The event types a callback wrote, each run of one type once. The
    answer may be out before the callback has seen the end."""
    deadline = time.time() + 20
    while True:
        types = open(path).read().split() if os.path.exists(path) else []
        if types[-1:] in (["complete"], ["cancelled"], ["error"]) or time.time() > deadline:
            break
        time.sleep(0.05)
    os.remove(path)
    return [t for i, t in enumerate(types) if i == 0 or t != types[i - 1]]


def main():
    check = Checks(f"streaming ({RUNTIME})")
    with open(os.path.join(os.environ["ZORV_HTTP_PEERS"], "http_peer.port")) as f:
        peer = f.read().strip()
    spool = tempfile.mkdtemp(prefix="zorv_stream_spool_")
    os.chmod(spool, 0o700)
    notes = tempfile.mkdtemp(prefix="zorv_stream_events_")
    events, stopped = os.path.join(notes, "events"), os.path.join(notes, "stopped")
    script = SCRIPT.replace("PEER", peer).replace("SPOOL", spool).replace("EVENTS", events).replace("STOPPED", stopped)
    server = Server(ZORV, RUNTIME, script)
    port = server.port

    status, headers, body = exchange(port, "GET", "/sized")
    check.equal("sized", (status, len(body), headers.get("content-length"), headers.get("x-trace")),
                (200, 40000, "40000", "t1"))
    check.equal("hop headers dropped", (headers.get("keep-alive"), headers.get("transfer-encoding")), (None, None))

    status, headers, body = exchange(port, "GET", "/chunked")
    check.equal("chunked", (status, body, headers.get("transfer-encoding"), headers.get("content-length")),
                (200, b"a" * 3000, "chunked", None))

    status, _, body = exchange(port, "GET", "/watched")
    check.equal("watched", (status, body), (200, b"a" * 20))
    check.equal("callback saw", runs_of(events), ["headers", "chunk", "complete"])

    # A callback saying false stops the producer early and still sees its end.
    status, _, body = exchange(port, "GET", "/stopped")
    check.equal("stopped early", (status, len(body) < 1000000), (200, True))
    check.equal("stopped callback's last event", runs_of(stopped)[-1:], ["cancelled"])

    status, _, body = exchange(port, "GET", "/again")
    check.equal("first write", (status, body), (200, b"aaaaa"))
    status, headers, body = exchange(port, "GET", "/again")
    check.equal("second write", (status, body, headers.get("content-type")),
                (500, b"Internal Server Error: streaming response already consumed", "text/plain; charset=UTF-8"))

    status, _, body = exchange(port, "POST", "/up", body=b"abc")
    check.equal("upload route streams", (status, body), (200, b"aaaaaaa"))
    check.equal("spool after streaming", os.listdir(spool), [])
    os.rmdir(spool)
    check.equal("no late events", os.listdir(notes), [])
    shutil.rmtree(notes, True)
    code, out, err = server.stop()
    check.equal("stopped", (code, out.splitlines()[-1:], err), (0, ["0"], ""))
    check.finish()


main()
