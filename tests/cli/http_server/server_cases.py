"""Script servers end to end: a script listens on a free loopback port and
is driven over HTTP, on the runtime named on the command line.

    server_cases.py ZORV vm|interp SCENARIO
"""
import atexit
import concurrent.futures
import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

ZORV, RUNTIME, SCENARIO = sys.argv[1], sys.argv[2], sys.argv[3]
VM = RUNTIME == "vm"
failures = []


def check(label, got, want):
    if got != want:
        failures.append(f"{label}: got {got!r}, want {want!r}")


# The cases' scratch folders, removed when the run ends.
FOLDERS = []


def scratch_dir():
    folder = tempfile.mkdtemp()
    FOLDERS.append(folder)
    return folder


@atexit.register
def remove_folders():
    for folder in FOLDERS:
        shutil.rmtree(folder, ignore_errors=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """One `zorv run` of a script; its stdout is collected line by line."""

    def __init__(self, script, env=None, extra_args=()):
        self.dir = scratch_dir()
        self.port = free_port()
        path = os.path.join(self.dir, "srv.zorv")
        with open(path, "w") as out:
            out.write(script.replace("PORT", str(self.port)))
        args = [ZORV, "run"] + ([] if VM else ["--interpreter"]) + list(extra_args) + [path]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env={**os.environ, **(env or {})}, text=True)
        self.lines, self.errors = [], []
        self.lines_changed = threading.Condition()
        self.readers = [threading.Thread(target=self._read, args=pair, daemon=True)
                        for pair in ((self.proc.stdout, self.lines), (self.proc.stderr, self.errors))]
        for reader in self.readers:
            reader.start()

    def _read(self, stream, lines):
        for line in stream:
            with self.lines_changed:
                lines.append(line)
                self.lines_changed.notify_all()

    def wait_line(self, text, lines=None, timeout=20):
        lines = self.lines if lines is None else lines
        with self.lines_changed:
            ok = self.lines_changed.wait_for(lambda: any(text in l for l in lines), timeout)
        if not ok:
            raise RuntimeError(f"no line {text!r} in {lines!r}")

    def finish(self, timeout=30):
        self.proc.wait(timeout=timeout)
        for reader in self.readers:
            reader.join(timeout=5)
        return self.proc.returncode, "".join(self.lines), "".join(self.errors)

    def wait_ready(self):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("server ended early: " + "".join(self.errors))
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return self
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("server never accepted")

    def request(self, method, target, body=None, headers=None, chunked=False):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            conn.request(method, target, body=body, headers=headers or {}, encode_chunked=chunked)
            response = conn.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            conn.close()

    def stop(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)
        return self.finish()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def quietly(call, *args):
    try:
        call(*args)
    except OSError:
        pass


def raw_request(port, data):
    """Sends bytes as they are; the status line and body that come back."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(data)
        s.shutdown(socket.SHUT_WR)
        chunks = []
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            chunks.append(chunk)
    head, _, body = b"".join(chunks).partition(b"\r\n\r\n")
    return head.split(b"\r\n")[0].decode(), body


BASIC = r'''
func hello(req) { return http_response(200, "hi " + req["params"]["id"]) }
func nothing(req) { return null }
func boom(req) { error("boom") }
func five(req) { return 5 }
func dump(req) {
  let view = {"method": req["method"], "path": req["path"], "raw_path": req["raw_path"],
              "query": req["query"], "query_decoded": req["query_decoded"],
              "query_string": req["query_string"], "params": req["params"], "headers": req["headers"],
              "header_values": req["header_values"], "body": req["body"],
              "body_len": len(req["body_bytes"]), "peer_ip": req["peer_ip"],
              "peer_port": req["peer_port"], "peer_address": req["peer_address"],
              "peer_transport": req["peer_transport"], "keys": len(keys(req))}
  return http_response(200, to_json(view))
}
func label(name) {
  return func(req) { return http_response(200, name + " " + to_json(req["params"])) }
}
let s := http_listen(" 127.0.0.1 ", PORT).route("GET", "/users/:id", hello).route("GET", "/null", nothing)
  .route("GET", "/boom", boom).route("GET", "/five", five)
  .route("GET", "/items", dump).route("GET", "/a%20b", dump).route("GET", "/s", dump).route("POST", "/s", dump)
  .route("GET", "/p/:id", label("pattern")).route("GET", "/p/me", label("exact"))
  .route("GET", "/a/:x", label("first")).route("GET", "/:y/b", label("second"))
  .route("GET", "/m/:x/:x", label("twice")).route("GET", "/c/:", label("bare"))
  .route("POST", "/only-post", label("post")).route("get", "/lower", label("lower"))
  .route("GET", "rel/:id", label("relative"))
print(s.listen())
'''


def scenario_basic():
    srv = Server(BASIC).wait_ready()
    try:
        srv.wait_line("Press Ctrl+C to stop")
        check("start lines", srv.lines[:3], [f"Starting HTTP server on 127.0.0.1:{srv.port}...\n",
                                             f"Server listening on http://127.0.0.1:{srv.port}\n",
                                             "Press Ctrl+C to stop\n"])
        check("/users/42", srv.request("GET", "/users/42")[::2], (200, b"hi 42"))
        # Where the runtimes differ, and a handler that raises, which both
        # answer alike.
        plain = "text/plain; charset=UTF-8"
        for target, vm_answer, interp_answer in [
            ("/null", (500, b"Internal Server Error: route handler must return an HTTP response"), (200, b"OK")),
            ("/boom", (500, b"Internal Server Error"), (500, b"Internal Server Error")),
            ("/five", (500, b"Internal Server Error: route handler must return an HTTP response"),
             (500, b"Internal Server Error")),
        ]:
            status, headers, body = srv.request("GET", target)
            check(target, (status, body), vm_answer if VM else interp_answer)
            check(target + " type", headers.get("Content-Type"), plain)
        # The error itself goes to the operator only.
        srv.wait_line("HTTP route GET /boom failed: boom\n", srv.errors)
        # Route precedence: exact before patterns, then registration order.
        for target, want in [
            ("/p/me", (200, "exact", {})),
            ("/p/me?x=1", (200, "exact", {})),
            ("/p/42", (200, "pattern", {"id": "42"})),
            ("/p/", (200, "pattern", {"id": ""})),
            ("/p/42/", (404, None, None)),
            ("/p", (404, None, None)),
            ("/a/b", (200, "first", {"x": "b"})),
            ("/z/b", (200, "second", {"y": "z"})),
            ("/m/1/2", (200, "twice", {"x": "2"})),
            ("/c/z", (200, "bare", {"": "z"})),
            ("/p/a%20b", (200, "pattern", {"id": "a%20b"})),
            ("/only-post", (404, None, None)),
            ("/lower", (404, None, None)),
            ("/rel/1", (404, None, None)),
            ("/nowhere", (404, None, None)),
        ]:
            status, headers, body = srv.request("GET", target)
            if status != 200:
                check(target, (status, body, "Allow" in headers), (want[0], b"Not Found", False))
                continue
            name, _, params = body.decode().partition(" ")
            check(target, (status, name, json.loads(params)), want)
        # The request dictionary.
        for target, want in [
            ("/items?x=1&x=2", {"path": "/items", "query_string": "x=1&x=2", "query": {"x": "2"}}),
            ("/a%20b", {"path": "/a%20b", "raw_path": "/a%20b", "query_string": "", "query": {}}),
            ("/s?q=a+b%21", {"query": {"q": "a+b%21"}, "query_decoded": {"q": "a b!"}}),
            ("/s?bad=%zz&ok=%41&t=%4", {"query_decoded": {"bad": "%zz", "ok": "A", "t": "%4"}}),
            ("/s?&&=v&flag", {"query": {"flag": ""}, "query_decoded": {"flag": ""}}),
            ("/s?", {"path": "/s", "raw_path": "/s?", "query_string": "", "query": {}}),
            ("/s?a=b=c", {"query": {"a": "b=c"}}),
            ("/s?e=%C3%A9&l=%E9", {"query_decoded": {"e": "é", "l": "%E9"}}),
        ]:
            status, _, body = srv.request("GET", target)
            view = json.loads(body)
            check(target, (status, {k: view[k] for k in want}), (200, want))
        status, body = raw_request(srv.port, b"POST /s HTTP/1.1\r\nHost: x\r\nX-Tag: 1\r\nx-tag: 2\r\n"
                                              b"Content-Length: 1\r\nConnection: close\r\n\r\n\xff")
        view = json.loads(body)
        check("headers", (status, view["headers"]["X-Tag"], view["headers"]["x-tag"],
                          view["header_values"]["x-tag"]), ("HTTP/1.1 200 OK", "1", "2", ["1", "2"]))
        check("body", (view["method"], view["body"], view["body_len"], view["keys"]), ("POST", "\ufffd", 1, 15))
        check("peer", (view["peer_ip"], view["peer_transport"], view["peer_address"]),
              ("127.0.0.1", "tcp", f"127.0.0.1:{view['peer_port']}"))
        # Bodies are read before the route is looked up.
        status, _ = raw_request(srv.port, b"POST /nowhere HTTP/1.1\r\nHost: x\r\nContent-Length: 9437184\r\n\r\n")
        check("9 MiB unrouted", status, "HTTP/1.1 413 Payload Too Large")
        # The 8 MiB limit, declared or chunked, and a body cut short.
        for label, size, chunked, want in [
            ("declared 8 MiB", 8388608, False, 200),
            ("declared 8 MiB + 1", 8388609, False, 413),
            ("chunked 8 MiB", 8388608, True, 200),
            ("chunked 8 MiB + 1", 8388609, True, 413),
        ]:
            body = b"x" * size
            status, _, answer = srv.request("POST", "/s", body=iter([body]) if chunked else body, chunked=chunked)
            check(label, status, want)
            if status == 200:
                check(label + " length", json.loads(answer)["body_len"], size)
        status, _ = raw_request(srv.port, b"POST /s HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabcd")
        check("short body", status, "HTTP/1.1 400 Bad Request")
        code, out, err = srv.stop()
        check("stop", (code, out.splitlines()[-1]), (0, "0"))
    finally:
        srv.kill()


SLEEPER = r'''
func slow(req) {
  // Standard error is unbuffered: the driver sees the line at once.
  eprint("sleeping")
  sleep(1500)
  return http_response(200, "slept")
}
func fast(req) { return http_response(200, "fast") }
print(http_listen("127.0.0.1", PORT).route("GET", "/slow", slow).route("GET", "/fast", fast).listen())
'''


def scenario_limits():
    srv = Server(SLEEPER, env={"ZORV_HTTP_SERVER_MAX_IN_FLIGHT": "1"}).wait_ready()
    try:
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            slow = pool.submit(srv.request, "GET", "/slow")
            srv.wait_line("sleeping", srv.errors)
            status, headers, body = srv.request("GET", "/fast")
            check("refused", (status, headers.get("Retry-After"), body), (503, "1", b"Service Unavailable"))
            check("slow", slow.result()[::2], (200, b"slept"))
        # The slot is given back once the worker ends.
        for _ in range(100):
            status, _, body = srv.request("GET", "/fast")
            if status == 200:
                break
            time.sleep(0.05)
        check("after", (status, body), (200, b"fast"))
    finally:
        srv.kill()
    # A body that stops arriving waits the read time-out at most.
    srv = Server(SLEEPER, env={"ZORV_HTTP_SERVER_READ_TIMEOUT_MS": "100"}).wait_ready()
    try:
        with socket.create_connection(("127.0.0.1", srv.port), timeout=30) as s:
            s.sendall(b"POST /fast HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabcd")
            answer = s.recv(65536)
        check("slow body", answer.split(b"\r\n")[0], b"HTTP/1.1 408 Request Timeout")
    finally:
        srv.kill()
    # A stop with a handler still running and no grace period.
    srv = Server(SLEEPER, env={"ZORV_HTTP_SERVER_SHUTDOWN_GRACE_MS": "0"}).wait_ready()
    try:
        # Its connection is cut when the process ends: no answer is expected.
        threading.Thread(target=quietly, args=(srv.request, "GET", "/slow"), daemon=True).start()
        srv.wait_line("sleeping", srv.errors)
        code, out, err = srv.stop()
        check("grace", (code, "HTTP server shutdown grace period expired" in err), (4, True))
    finally:
        srv.kill()


def refused(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return False
    except OSError:
        return True


def scenario_interrupt():
    """The first Ctrl+C starts the drain; a second one ends zorv as the
    signal's default action, although a handler is still running."""
    srv = Server(SLEEPER.replace("1500", "60000"), env={"ZORV_HTTP_SERVER_SHUTDOWN_GRACE_MS": "60000"}).wait_ready()
    try:
        threading.Thread(target=quietly, args=(srv.request, "GET", "/slow"), daemon=True).start()
        srv.wait_line("sleeping", srv.errors)
        srv.proc.send_signal(signal.SIGINT)
        # The listener closes when the drain begins.
        for _ in range(200):
            if refused(srv.port):
                break
            time.sleep(0.05)
        check("drain started", (refused(srv.port), srv.proc.poll()), (True, None))
        code, out, err = srv.stop(signal.SIGINT)
        check("second signal", code, -signal.SIGINT)
    finally:
        srv.kill()


UNTRUSTED = r'''
print(http_server(PORT).route("GET", "/", func(req) { return null }).listen())
'''


def scenario_untrusted():
    srv = Server(UNTRUSTED, extra_args=["--untrusted"])
    try:
        code, out, err = srv.finish()
        check("untrusted", (code, out), (4, ""))
        message = ("Capability denied: network-server required for http_server.listen; "
                   "rerun with --allow-net-server")
        check("untrusted message", message in err, True)
    finally:
        srv.kill()


LOAD = r'''
func work(req) {
  sleep(5)
  return http_response(200, "ok")
}
print(http_listen("127.0.0.1", PORT).route("GET", "/work", work).listen())
'''


def scenario_load():
    srv = Server(LOAD, env={"ZORV_HTTP_SERVER_MAX_IN_FLIGHT": "4"}).wait_ready()
    try:
        def one(_):
            try:
                return srv.request("GET", "/work")[0]
            except OSError as error:
                return repr(error)
        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            statuses = list(pool.map(one, range(320)))
        check("only 200 or 503", sorted(set(statuses) - {200, 503}), [])
        check("some served", 200 in statuses, True)
        for _ in range(100):
            status = srv.request("GET", "/work")[0]
            if status == 200:
                break
            time.sleep(0.05)
        check("alive", status, 200)
        code, out, _ = srv.stop()
        check("stop", (code, out.splitlines()[-1]), (0, "0"))
    finally:
        srv.kill()


GLOBALS = r"""
mut hits = 0
func count(req) {
  hits = hits + 1
  return http_response(200, "counted")
}
func show(req) { return http_response(200, str(hits)) }
func probe(req) {
  try {
    let first = __http_handler_tmp_1
    return http_response(200, "bound")
  } except e {
    return http_response(200, "gone")
  }
}
print(http_listen("127.0.0.1", PORT).route("GET", "/probe", probe).route("GET", "/count", count)
  .route("GET", "/hits", show).listen())
"""


def scenario_globals():
    """VM handlers share the script's globals; each call's temporary name
    is gone once the call has ended."""
    srv = Server(GLOBALS).wait_ready()
    try:
        check("probe", [srv.request("GET", "/probe")[2] for _ in range(2)], [b"bound", b"gone"])
        for _ in range(2):
            srv.request("GET", "/count")
        check("hits", srv.request("GET", "/hits")[::2], (200, b"2"))
        code, out, _ = srv.stop()
        check("stop", (code, out.splitlines()[-1]), (0, "0"))
    finally:
        srv.kill()


UPLOADS = r"""
func allow(req) { return req["body_mode"] == "preflight" }
func deny(req) { return false }
func odd(req) { return 1 }
func store(req) {
  let artifact = req["body_artifact"]
  return http_response(200, artifact["sha256"] + " " + str(artifact["bytes"]) + " " + req["body_mode"])
}
func slow(req) {
  eprint("sleeping")
  sleep(1500)
  return http_response(200, "slept")
}
print(http_listen("127.0.0.1", PORT).route_upload("PUT", "/up", "SPOOL", 1024, allow, store)
  .route_upload("PUT", "/loose", "LOOSE", 1024, allow, store).route_upload("PUT", "/deny", "SPOOL", 1024, deny, store)
  .route_upload("PUT", "/odd", "SPOOL", 1024, odd, store).route("GET", "/slow", slow).listen())
"""


def scenario_uploads():
    """Upload routes run on the listen thread, outside the in-flight cap."""
    work = scratch_dir()
    spool, loose = os.path.join(work, "spool"), os.path.join(work, "loose")
    os.mkdir(spool, 0o700)
    os.mkdir(loose)
    os.chmod(loose, 0o750)
    script = UPLOADS.replace("SPOOL", spool).replace("LOOSE", loose)
    srv = Server(script, env={"ZORV_HTTP_SERVER_MAX_IN_FLIGHT": "1"}).wait_ready()
    try:
        digest = b"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            slow = pool.submit(srv.request, "GET", "/slow")
            srv.wait_line("sleeping", srv.errors)
            check("abc", srv.request("PUT", "/up", body=b"abc")[::2], (200, digest + b" 3 private_spool"))
            check("slow", slow.result()[::2], (200, b"slept"))
        check("spool emptied", os.listdir(spool), [])
        for target, body, want in [
            ("/up", b"x" * 1024, 200),
            ("/up", b"x" * 1025, 413),
            ("/loose", b"abc", 500),
            ("/deny", b"abc", 403),
            ("/odd", b"abc", 500),
        ]:
            check(target + f" {len(body)}", srv.request("PUT", target, body=body)[0], want)
        check("spool left empty", (os.listdir(spool), os.listdir(loose)), ([], []))
    finally:
        srv.kill()


SLOW = r"""
func fast(req) { return http_response(200, "fast") }
func allow(req) { return true }
func store(req) { return http_response(200, str(req["body_artifact"]["bytes"])) }
print(http_listen("127.0.0.1", PORT).route("GET", "/fast", fast).route("POST", "/fast", fast)
  .route_upload("PUT", "/up", "SPOOL", 1024, allow, store).listen())
"""


def answered(sock):
    """Whether an answer is waiting on the socket, without waiting."""
    sock.setblocking(False)
    try:
        return bool(sock.recv(1, socket.MSG_PEEK))
    except BlockingIOError:
        return False
    finally:
        sock.setblocking(True)


def trickle(sock, byte, count):
    """Sends one byte at a time until an answer comes; the answer's status
    line and how many bytes went out before it."""
    sent = 0
    while sent < count and not answered(sock):
        sock.sendall(byte)
        sent += 1
        time.sleep(0.2)
    sock.settimeout(30)
    return sock.recv(65536).split(b"\r\n")[0], sent


def scenario_slow():
    """A client that sends slowly holds up nobody else, and is cut off with
    408 once its request has not arrived whole within the read time-out."""
    work = scratch_dir()
    spool = os.path.join(work, "spool")
    os.mkdir(spool, 0o700)
    srv = Server(SLOW.replace("SPOOL", spool), env={"ZORV_HTTP_SERVER_READ_TIMEOUT_MS": "2000"}).wait_ready()
    try:
        for label, head in [
            ("body", b"POST /fast HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n"),
            ("upload", b"PUT /up HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n"),
            ("head", b"GET /fast HTTP/1.1\r\nHost: x\r\n"),
        ]:
            with socket.create_connection(("127.0.0.1", srv.port), timeout=30) as slow:
                slow.sendall(head + b"a")
                # The slow request is still open while another is answered.
                check(label + " others served", srv.request("GET", "/fast")[::2], (200, b"fast"))
                check(label + " still open", answered(slow), False)
                status, sent = trickle(slow, b"a", 100)
                check(label + " cut off", (status, sent < 100), (b"HTTP/1.1 408 Request Timeout", True))
        # A head that never ends is refused at the head limit, not waited for.
        with socket.create_connection(("127.0.0.1", srv.port), timeout=30) as big:
            sender = threading.Thread(target=quietly, daemon=True,
                                      args=(big.sendall, b"GET /fast HTTP/1.1\r\nX: " + b"a" * 1000000))
            sender.start()
            check("1 MB head", big.recv(65536).split(b"\r\n")[0], b"HTTP/1.1 431 Request Header Fields Too Large")
        check("spool left empty", os.listdir(spool), [])
        check("after", srv.request("PUT", "/up", body=b"abc")[::2], (200, b"3"))
        code, out, _ = srv.stop()
        check("stop", (code, out.splitlines()[-1]), (0, "0"))
    finally:
        srv.kill()



STALLED = r"""
let big = repeat("x", 8388608)
func large(req) { return http_response(200, big) }
func small(req) { return http_response(200, "small") }
print(http_listen("127.0.0.1", PORT).route("GET", "/large", large).route("GET", "/small", small).listen())
"""


def scenario_stalled():
    """Clients that ask for a large answer and never read it fill the
    in-flight cap only until the write time-out cuts them off."""
    srv = Server(STALLED).wait_ready()
    stalled = []
    try:
        for _ in range(40):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect(("127.0.0.1", srv.port))
            s.sendall(b"GET /large HTTP/1.1\r\nHost: x\r\n\r\n")
            stalled.append(s)
        deadline = time.monotonic() + 10
        status = None
        while time.monotonic() < deadline:
            status, _, body = srv.request("GET", "/small")
            if status == 200:
                break
            time.sleep(0.1)
        check("served beside stalled readers", (status, body), (200, b"small"))
    finally:
        for s in stalled:
            s.close()
        srv.kill()


try:
    globals()["scenario_" + SCENARIO]()
except Exception as error:  # a broken run is a failure, not a crash
    failures.append(f"{type(error).__name__}: {error}")
for failure in failures:
    print(failure)
print(f"{SCENARIO} on {RUNTIME}: {'FAILED' if failures else 'passed'}")
sys.exit(1 if failures else 0)
