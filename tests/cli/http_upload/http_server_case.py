"""What the HTTP server cases share: a script server on a free loopback
port, stopped on every way out, and raw exchanges with it."""
import atexit
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

RUNNING = []
# The servers' script folders, removed with them.
FOLDERS = []


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop_all():
    for proc in RUNNING:
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
    for folder in FOLDERS:
        shutil.rmtree(folder, ignore_errors=True)


atexit.register(stop_all)


class Server:
    """`zorv run` of a script whose text names the port as PORT."""

    def __init__(self, zorv, runtime, script, env=None, preexec=None):
        self.port = free_port()
        self.dir = tempfile.mkdtemp(prefix="zorv_http_case_")
        FOLDERS.append(self.dir)
        path = os.path.join(self.dir, "srv.zorv")
        with open(path, "w") as out:
            out.write(script.replace("PORT", str(self.port)))
        args = [zorv, "run"] + (["--interpreter"] if runtime == "interpreter" else []) + [path]
        full_env = dict(os.environ)
        full_env.update(env or {})
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=full_env,
                                     preexec_fn=preexec)
        RUNNING.append(self.proc)
        self.wait_ready()

    def wait_ready(self):
        deadline = time.time() + 30
        while time.time() < deadline:
            if self.proc.poll() is not None:
                sys.exit(f"server ended early: {self.proc.stderr.read().decode()}")
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        sys.exit("server never accepted")

    def stop(self):
        self.proc.terminate()
        out, err = self.proc.communicate(timeout=20)
        return self.proc.returncode, out.decode(), err.decode()


def read_response(sock):
    """(status, headers with lower-case names, body) of one answer on a
    connection the server closes or frames."""
    data = b""
    while b"\r\n\r\n" not in data:
        more = sock.recv(65536)
        if not more:
            raise RuntimeError(f"connection closed inside the head: {data!r}")
        data += more
    head, rest = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        name, value = line.split(":", 1)
        headers[name.strip().lower()] = value.strip()

    def fill(n):
        nonlocal rest
        while len(rest) < n:
            more = sock.recv(65536)
            if not more:
                raise RuntimeError("connection closed inside the body")
            rest += more

    if "content-length" in headers:
        n = int(headers["content-length"])
        fill(n)
        return status, headers, rest[:n]
    if headers.get("transfer-encoding", "").lower() == "chunked":
        body = b""
        while True:
            while b"\r\n" not in rest:
                fill(len(rest) + 1)
            size_line, rest = rest.split(b"\r\n", 1)
            size = int(size_line.split(b";")[0], 16)
            if size == 0:
                return status, headers, body
            fill(size + 2)
            body += rest[:size]
            rest = rest[size + 2:]
    while True:
        more = sock.recv(65536)
        if not more:
            return status, headers, rest
        rest += more


def exchange(port, method, target, headers=(), body=b"", chunked=False, end_send=False, timeout=30):
    """Sends one request (the body whole, in chunks, or cut short and the
    sending side shut) and reads its answer while the body is still going."""
    lines = [f"{method} {target} HTTP/1.1", "Host: 127.0.0.1", "Connection: close"] + list(headers)
    if chunked:
        lines.append("Transfer-Encoding: chunked")
    elif not any(line.lower().startswith("content-length:") for line in headers):
        lines.append(f"Content-Length: {len(body)}")
    sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    try:
        payload = ("\r\n".join(lines) + "\r\n\r\n").encode()
        if chunked:
            step = 65536
            for i in range(0, len(body), step):
                piece = body[i:i + step]
                payload += f"{len(piece):x}\r\n".encode() + piece + b"\r\n"
            payload += b"0\r\n\r\n"
        else:
            payload += body

        def send():
            try:
                sock.sendall(payload)
                if end_send:
                    sock.shutdown(socket.SHUT_WR)
            except OSError:
                pass  # the server may answer and close before it took the whole body

        sender = threading.Thread(target=send)
        sender.start()
        answer = read_response(sock)
        sender.join()
        return answer
    finally:
        sock.close()


class Checks:
    """Collects failed expectations; the case fails when any did."""

    def __init__(self, label):
        self.label = label
        self.failures = []

    def equal(self, what, got, want):
        if got != want:
            self.failures.append(f"{self.label}: {what}: got {got!r}, want {want!r}")

    def finish(self):
        for failure in self.failures:
            print(failure)
        stop_all()
        sys.exit(1 if self.failures else 0)
