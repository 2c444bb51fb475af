"""Bodies of ordinary routes end to end: the 8 MiB limit declared or
chunked, and bodies cut short or stalled. Usage: bodies.py ZORV RUNTIME"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from http_server_case import Checks, Server, exchange  # noqa: E402

ZORV, RUNTIME = sys.argv[1], sys.argv[2]

SCRIPT = r'''
func sized(req) {
  let b = req["body_bytes"]
  return http_response(200, to_string(len(b)) + " " + to_string(len(req["body"])))
}
print(http_listen("127.0.0.1", PORT).route("POST", "/echo", sized).listen())
'''

LIMIT = 8388608


def main():
    check = Checks(f"bodies ({RUNTIME})")
    server = Server(ZORV, RUNTIME, SCRIPT)
    for size in (LIMIT, LIMIT + 1):
        want = (200, f"{size} {size}".encode()) if size == LIMIT else (413, b"Payload Too Large")
        for chunked in (False, True):
            status, _, body = exchange(server.port, "POST", "/echo", body=b"b" * size, chunked=chunked)
            check.equal(f"{size} {'chunked' if chunked else 'declared'}", (status, body), want)
    # Too large by its declared length alone: answered without a body sent.
    status, _, body = exchange(server.port, "POST", "/echo", [f"Content-Length: {LIMIT + 1}"])
    check.equal("declared only", (status, body), (413, b"Payload Too Large"))
    status, _, body = exchange(server.port, "POST", "/unrouted", body=b"u" * (9 * 1024 * 1024))
    check.equal("9 MiB unrouted", (status, body), (413, b"Payload Too Large"))
    code, out, err = server.stop()
    check.equal("stopped", (code, out.splitlines()[-1:], err), (0, ["0"], ""))
    # The short read time-out only where a body stalls.
    server = Server(ZORV, RUNTIME, SCRIPT, env={"ZORV_HTTP_SERVER_READ_TIMEOUT_MS": "100"})
    head = ["Content-Length: 10"]
    status, _, body = exchange(server.port, "POST", "/echo", head, b"abcd", end_send=True)
    check.equal("short body", (status, body), (400, b"Bad Request"))
    status, _, body = exchange(server.port, "POST", "/echo", head, b"abcd")
    check.equal("stalled body", (status, body), (408, b"Request Timeout"))
    code, out, err = server.stop()
    check.equal("stopped", (code, out.splitlines()[-1:], err), (0, ["0"], ""))
    check.finish()


main()
