#!/usr/bin/env python3
"""End-to-end checks of `zorv serve` on loopback.

    serve_driver.py ZORV GROUP

Each group builds its own site in a scratch directory, starts the server on
a free port when it needs one, drives it with http.client and raw sockets
and stops it by PID on every exit path. Every mismatch is reported; the
status is 1 when there was any.
"""
import http.client
import os
import re
import select
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time

ZORV = os.path.abspath(sys.argv[1])
GROUP = sys.argv[2]
FAILURES = []
# Headers the server library adds or frames on its own.
LIBRARY_HEADERS = {"content-length", "date", "server", "connection", "keep-alive", "transfer-encoding"}
HARDENED = ["X-Frame-Options", "Cross-Origin-Opener-Policy", "Cross-Origin-Resource-Policy",
            "Permissions-Policy", "Content-Security-Policy"]
CSP = "default-src 'self'; object-src 'none'; base-uri 'self'; frame-ancestors 'none'"


def check(label, actual, expected):
    if actual != expected:
        FAILURES.append(f"{label}: expected {expected!r}, got {actual!r}")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def write(path, data, mtime=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data if isinstance(data, bytes) else data.encode())
    if mtime is not None:
        os.utime(path, (mtime, mtime))


class Response:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def header(self, name):
        values = [v for k, v in self.headers if k.lower() == name.lower()]
        return values[0] if len(values) == 1 else (values or None)

    def own_header_names(self):
        return [k for k, _ in self.headers if k.lower() not in LIBRARY_HEADERS]


class Server:
    """`zorv serve` in the background; its stdout is read line by line."""

    def __init__(self, site, *args, tls=None):
        self.port = free_port()
        self.tls = tls
        command = [ZORV, "serve", site, "--port", str(self.port), *args]
        if tls:
            command += ["--tls-cert", tls[0], "--tls-key", tls[1]]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.pending = b""
        # Both start lines arrive before any request: stdout is flushed.
        self.start_lines = [self.read_line(10), self.read_line(10)]
        if self.start_lines[1] is None:
            self.stop()
            raise SystemExit(f"server did not start: {self.start_lines} {self.process.stderr.read()!r}")

    def read_line(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                return None
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode()

    def connection(self):
        if self.tls:
            context = ssl.create_default_context(cafile=self.tls[0])
            context.check_hostname = False
            return http.client.HTTPSConnection("127.0.0.1", self.port, timeout=10, context=context)
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)

    def request(self, method, path, headers=None):
        connection = self.connection()
        try:
            connection.putrequest(method, path, skip_host=False, skip_accept_encoding=True)
            for name, value in (headers or {}).items():
                connection.putheader(name, value)
            connection.endheaders()
            response = connection.getresponse()
            body = response.read()
            return Response(response.status, response.getheaders(), body)
        finally:
            connection.close()

    def raw(self, head):
        """Sends raw request bytes; the status code of the answer."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as client:
            client.sendall(head)
            data = b""
            while b"\r\n" not in data:
                chunk = client.recv(4096)
                if not chunk:
                    break
                data += chunk
        match = re.match(rb"HTTP/1\.[01] (\d{3})", data)
        return int(match.group(1)) if match else None

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(10)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


def site_of(scratch):
    site = os.path.join(scratch, "site")
    os.makedirs(site)
    return site


def run_zorv(args):
    return subprocess.run([ZORV, *args], capture_output=True, timeout=30)


def group_options(scratch):
    site = site_of(scratch)
    write(os.path.join(scratch, "file.txt"), "x")
    canonical_file = os.path.realpath(os.path.join(scratch, "file.txt"))
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        busy = taken.getsockname()[1]
        cases = [
            (["--max-request-line-bytes", "0"], "serve max request line bytes must be greater than 0"),
            (["--max-header-bytes", "0"], "serve max header bytes must be greater than 0"),
            (["--max-header-count", "0"], "serve max header count must be greater than 0"),
            (["--max-request-body-bytes", "0"], "serve max request body bytes must be greater than 0"),
            (["--max-connections", "0"], "serve max connections must be greater than 0"),
            (["--read-timeout-ms", "0"], "serve read timeout must be greater than 0ms"),
            (["--write-timeout-ms", "0"], "serve write timeout must be greater than 0ms"),
            # The limits come before the directory, the directory before TLS.
            (["--max-connections", "0", "missing"], "serve max connections must be greater than 0"),
            (["missing", "--tls-cert", "c.pem"],
             "Failed to resolve serve directory 'missing': No such file or directory (os error 2)"),
            (["file.txt"], f"Serve target is not a directory: {canonical_file}"),
            ([site, "--tls-cert", "c.pem"], "HTTPS requires both --tls-cert and --tls-key to be provided together"),
            ([site, "--tls-key", "k.pem"], "HTTPS requires both --tls-cert and --tls-key to be provided together"),
            ([site, "--port", str(busy)], f"Failed to bind 127.0.0.1:{busy}: Address already in use (os error 98)"),
            ([site, "--port", "0", "--tls-cert", "missing.pem", "--tls-key", "k.pem"],
             "Failed to read TLS certificate file: No such file or directory (os error 2)"),
            ([site, "--port", "0", "--tls-cert", "file.txt", "--tls-key", "missing.pem"],
             "Failed to read TLS private key file: No such file or directory (os error 2)"),
            # The library's own words follow these prefixes.
            ([site, "--port", "0", "--tls-cert", "file.txt", "--tls-key", "file.txt"],
             "Failed to start HTTPS server on 127.0.0.1:0: ..."),
            ([site, "--port", "0", "--host", "no-such-host.invalid"], "Failed to bind no-such-host.invalid:0: ..."),
        ]
        for args, message in cases:
            result = subprocess.run([ZORV, "serve", *args], capture_output=True, timeout=30, cwd=scratch)
            label = " ".join(args)
            check(f"{label} status", result.returncode, 4)
            check(f"{label} stdout", result.stdout, b"")
            stderr = result.stderr.decode()
            if message.endswith("..."):
                prefix = message[:-3]
                check(f"{label} stderr", stderr[:len(prefix)] if stderr.endswith("\n") else stderr, prefix)
            else:
                check(f"{label} stderr", stderr, message + "\n")


def group_confinement(scratch):
    site = site_of(scratch)
    write(os.path.join(site, "index.html"), "home")
    write(os.path.join(site, "docs/index.html"), "docs")
    write(os.path.join(site, "a b"), "blank")
    write(os.path.join(site, "plus+sign.txt"), "plus")
    write(os.path.join(site, ".git/config"), "secret")
    write(os.path.join(site, ".env"), "secret")
    write(os.path.join(site, "a/.hidden/b"), "secret")
    write(os.path.join(site, "notes.txt~"), "secret")
    write(os.path.join(site, "site.BAK"), "secret")
    write(os.path.join(site, "private/.secret"), "secret")
    write(os.path.join(scratch, "outside.txt"), "outside")
    os.makedirs(os.path.join(site, "empty"))
    os.symlink("/etc", os.path.join(site, "out"))
    os.symlink(os.path.join(scratch, "outside.txt"), os.path.join(site, "outside-link.txt"))
    os.symlink("docs/index.html", os.path.join(site, "inside-link.html"))
    os.symlink("private/.secret", os.path.join(site, "secret-link.txt"))
    os.makedirs(os.path.join(site, "linked"))
    os.symlink(os.path.join(scratch, "outside.txt"), os.path.join(site, "linked/index.html"))
    os.mkfifo(os.path.join(site, "pipe"))
    cases = [
        ("/", 200, b"home"),
        ("/?q=1", 200, b"home"),
        ("//", 200, b"home"),
        ("/docs", 200, b"docs"),
        ("/docs/", 200, b"docs"),
        ("/a%20b", 200, b"blank"),
        ("/plus+sign.txt", 200, b"plus"),
        ("/inside-link.html", 200, b"docs"),
        ("/%2e%2e/%2e%2e/etc/passwd", 403, b"Forbidden"),
        ("/../etc/passwd", 403, b"Forbidden"),
        ("/..%5c..%5cetc%5cpasswd", 403, b"Forbidden"),
        ("/C:/x", 403, b"Forbidden"),
        ("/.git/config", 403, b"Forbidden"),
        ("/.env", 403, b"Forbidden"),
        ("/a/.hidden/b", 403, b"Forbidden"),
        ("/notes.txt~", 403, b"Forbidden"),
        ("/site.BAK", 403, b"Forbidden"),
        ("/out/passwd", 403, b"Forbidden"),
        ("/outside-link.txt", 403, b"Forbidden"),
        ("/secret-link.txt", 403, b"Forbidden"),
        ("/linked/", 403, b"Forbidden"),
        ("/linked", 403, b"Forbidden"),
        ("/linked/index.html", 403, b"Forbidden"),
        ("/%00", 400, b"Bad Request"),
        ("/%zz", 400, b"Bad Request"),
        ("/a%2", 400, b"Bad Request"),
        ("/%ff", 400, b"Bad Request"),
        ("/missing", 404, b"Not Found"),
        ("/empty/", 404, b"Not Found"),
        ("/pipe", 404, b"Not Found"),
        ("/index.html/x", 500, b"Internal Server Error"),
        ("/" + "a" * 4100, 414, b"URI Too Long"),
    ]
    with Server(site) as server:
        for path, status, body in cases:
            response = server.request("GET", path)
            check(f"GET {path[:40]} status", response.status, status)
            check(f"GET {path[:40]} body", response.body, body)
        post = server.request("POST", "/")
        check("POST status", (post.status, post.body), (405, b"Method Not Allowed"))
        check("POST Allow", post.header("Allow"), "GET, HEAD")
        for method in ["BREW", "get"]:
            check(f"{method} status", server.request(method, "/").status, 501)
        check("fragment", server.raw(b"GET /x#y HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"), 400)
        many = b"".join(b"X-%d: v\r\n" % i for i in range(101))
        check("101 headers", server.raw(b"GET / HTTP/1.1\r\nHost: a\r\n" + many + b"Connection: close\r\n\r\n"), 413)
        declared = b"GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 2000000\r\nConnection: close\r\n\r\n"
        check("declared body", server.raw(declared), 413)


def group_not_found(scratch):
    site = site_of(scratch)
    write(os.path.join(site, "404.html"), "custom missing page")
    with Server(site) as server:
        response = server.request("GET", "/nope")
        check("404 page", (response.status, response.body), (404, b"custom missing page"))
        check("404 page type", response.header("Content-Type"), "text/html; charset=utf-8")
        check("404 page cache", response.header("Cache-Control"), "no-store")
        check("404 page tag", response.header("ETag"), None)
    os.remove(os.path.join(site, "404.html"))
    write(os.path.join(scratch, "elsewhere.html"), "outside page")
    os.symlink(os.path.join(scratch, "elsewhere.html"), os.path.join(site, "404.html"))
    with Server(site) as server:
        response = server.request("GET", "/nope")
        check("404 link outside", (response.status, response.body), (404, b"Not Found"))


def group_ranges(scratch):
    site = site_of(scratch)
    write(os.path.join(site, "ten.txt"), "0123456789")
    write(os.path.join(site, "empty.txt"), "")
    cases = [
        ("bytes=0-4", 206, b"01234", "bytes 0-4/10"),
        ("bytes=5-", 206, b"56789", "bytes 5-9/10"),
        ("bytes=-3", 206, b"789", "bytes 7-9/10"),
        ("bytes=-20", 206, b"0123456789", "bytes 0-9/10"),
        ("bytes=3-100", 206, b"3456789", "bytes 3-9/10"),
        (" bytes=+2-+3 ", 206, b"23", "bytes 2-3/10"),
        ("bytes=10-", 416, b"Range Not Satisfiable", "bytes */10"),
        ("bytes=0-1,3-4", 416, b"Range Not Satisfiable", "bytes */10"),
        ("bytes=5-2", 416, b"Range Not Satisfiable", "bytes */10"),
        ("bytes=-0", 416, b"Range Not Satisfiable", "bytes */10"),
        ("bytes=-", 416, b"Range Not Satisfiable", "bytes */10"),
        ("items=0-1", 416, b"Range Not Satisfiable", "bytes */10"),
        ("bytes=1-2-3", 416, b"Range Not Satisfiable", "bytes */10"),
        ("bytes=99999999999999999999-", 416, b"Range Not Satisfiable", "bytes */10"),
    ]
    with Server(site) as server:
        for value, status, body, content_range in cases:
            response = server.request("GET", "/ten.txt", {"Range": value})
            check(f"{value} status", response.status, status)
            check(f"{value} body", response.body, body)
            check(f"{value} Content-Range", response.header("Content-Range"), content_range)
            check(f"{value} Content-Length", response.header("Content-Length"), str(len(body)))
        head = server.request("HEAD", "/ten.txt", {"Range": "bytes=0-4"})
        check("HEAD range", (head.status, head.header("Content-Length"), head.body), (206, "5", b""))
        empty = server.request("GET", "/empty.txt", {"Range": "bytes=0-"})
        check("empty file range", (empty.status, empty.header("Content-Range")), (416, "bytes */0"))


def group_conditionals(scratch):
    site = site_of(scratch)
    write(os.path.join(site, "sized.bin"), b"z" * 1234, mtime=1700000000)
    tag = 'W/"4d2-6553f100"'
    with Server(site) as server:
        plain = server.request("GET", "/sized.bin")
        check("ETag", plain.header("ETag"), tag)
        cases = [
            ({"If-None-Match": tag}, 304),
            ({"If-None-Match": "*"}, 304),
            ({"If-None-Match": f' "other", {tag} '}, 304),
            ({"If-None-Match": '"4d2-6553f100"'}, 200),
            ({"If-None-Match": '"other"'}, 200),
            ({"If-None-Match": tag, "Range": "bytes=0-1"}, 304),
            # Only entity tags decide; dates are not compared.
            ({"If-Modified-Since": "Wed, 01 Jan 2098 00:00:00 GMT"}, 200),
        ]
        for headers, status in cases:
            response = server.request("GET", "/sized.bin", headers)
            check(f"{headers} status", response.status, status)
            if status == 304:
                check(f"{headers} body", response.body, b"")
                check(f"{headers} ETag", response.header("ETag"), tag)
                check(f"{headers} cache", response.header("Cache-Control"), "public, max-age=300")


def group_variants(scratch):
    site = site_of(scratch)
    write(os.path.join(site, "app.js"), "plain js")
    write(os.path.join(site, "app.js.br"), "brotli js")
    write(os.path.join(site, "app.js.gz"), "gzip js")
    write(os.path.join(site, "style.css"), "css")
    write(os.path.join(site, "style.css.gz"), "gzip css")
    for name in ["data.gz", "x.br", "photo.JPG", "README", "mod.wasm", "page.HTM", "font.woff2", "a.tar.gz"]:
        write(os.path.join(site, name), "bytes")
    js = "application/javascript; charset=utf-8"
    cases = [
        ("/app.js", "gzip, br", b"brotli js", js, "br"),
        ("/app.js", "br;q=0, gzip", b"gzip js", js, "gzip"),
        ("/app.js", "br;q=0.5, gzip", b"gzip js", js, "gzip"),
        ("/app.js", "br;q=0.5, gzip;q=0.8", b"plain js", js, None),
        ("/app.js", "*", b"brotli js", js, "br"),
        ("/app.js", "identity", b"plain js", js, None),
        ("/app.js", None, b"plain js", js, None),
        ("/style.css", "br, gzip", b"gzip css", "text/css; charset=utf-8", "gzip"),
        ("/app.js.gz", "br", b"gzip js", js, "gzip"),
        ("/app.js.br", None, b"brotli js", js, "br"),
        ("/data.gz", None, b"bytes", "application/gzip", None),
        ("/a.tar.gz", None, b"bytes", "application/x-tar", "gzip"),
        ("/x.br", None, b"bytes", "application/octet-stream", None),
        ("/photo.JPG", None, b"bytes", "image/jpeg", None),
        ("/README", None, b"bytes", "application/octet-stream", None),
        ("/mod.wasm", None, b"bytes", "application/wasm", None),
        ("/page.HTM", None, b"bytes", "text/html; charset=utf-8", None),
        ("/font.woff2", None, b"bytes", "font/woff2", None),
    ]
    with Server(site) as server:
        for path, accept, body, content_type, encoding in cases:
            headers = {"Accept-Encoding": accept} if accept is not None else {}
            response = server.request("GET", path, headers)
            label = f"{path} {accept}"
            check(f"{label} body", (response.status, response.body), (200, body))
            check(f"{label} type", response.header("Content-Type"), content_type)
            check(f"{label} encoding", response.header("Content-Encoding"), encoding)
            check(f"{label} vary", response.header("Vary"), None)
            check(f"{label} length", response.header("Content-Length"), str(len(body)))


def file_headers(hardened, secure):
    names = ["Content-Type", "Accept-Ranges", "ETag", "Cache-Control", "X-Content-Type-Options", "Referrer-Policy"]
    if hardened:
        names += HARDENED
    if hardened and secure:
        names.append("Strict-Transport-Security")
    return names


def text_headers(hardened, secure):
    names = ["Content-Type", "Cache-Control", "X-Content-Type-Options", "Referrer-Policy"]
    if hardened:
        names += HARDENED
    if hardened and secure:
        names.append("Strict-Transport-Security")
    return names


def check_headers(server, hardened, secure, cache="public, max-age=300"):
    label = f"hardened={hardened} secure={secure}"
    ok = server.request("GET", "/ten.txt")
    check(f"{label} file headers", ok.own_header_names(), file_headers(hardened, secure))
    check(f"{label} cache", ok.header("Cache-Control"), cache)
    check(f"{label} nosniff", ok.header("X-Content-Type-Options"), "nosniff")
    check(f"{label} referrer", ok.header("Referrer-Policy"), "no-referrer")
    if hardened:
        check(f"{label} frames", ok.header("X-Frame-Options"), "DENY")
        check(f"{label} csp", ok.header("Content-Security-Policy"), CSP)
        check(f"{label} permissions", ok.header("Permissions-Policy"), "geolocation=(), microphone=(), camera=()")
    if hardened and secure:
        check(f"{label} hsts", ok.header("Strict-Transport-Security"), "max-age=31536000; includeSubDomains")
    refused = server.request("GET", "/.env")
    check(f"{label} 403", (refused.status, refused.body, refused.header("Content-Length")), (403, b"Forbidden", "9"))
    check(f"{label} 403 headers", refused.own_header_names(), text_headers(hardened, secure))
    check(f"{label} 403 type", refused.header("Content-Type"), "text/plain; charset=utf-8")
    check(f"{label} 403 cache", refused.header("Cache-Control"), "no-store")
    head = server.request("HEAD", "/ten.txt")
    check(f"{label} HEAD", (head.status, head.header("Content-Length"), head.body), (200, "10", b""))


def headers_site(scratch):
    site = site_of(scratch)
    write(os.path.join(site, "ten.txt"), "0123456789")
    return site


def group_headers(scratch):
    site = headers_site(scratch)
    with Server(site) as server:
        check("start lines", server.start_lines,
              [f"Serving {os.path.realpath(site)} on http://127.0.0.1:{server.port}", "Press Ctrl+C to stop"])
        check_headers(server, True, False)
    with Server(site, "--hardened", "false", "--cache-max-age", "60") as server:
        check_headers(server, False, False, "public, max-age=60")


def make_certificate(scratch):
    cert = os.path.join(scratch, "cert.pem")
    key = os.path.join(scratch, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
                    "-days", "2", "-keyout", key, "-out", cert], check=True, capture_output=True, timeout=60)
    return cert, key


def group_tls(scratch):
    site = headers_site(scratch)
    tls = make_certificate(scratch)
    with Server(site, "--access-log", tls=tls) as server:
        check("https start line", server.start_lines[0],
              f"Serving {os.path.realpath(site)} on https://127.0.0.1:{server.port}")
        check_headers(server, True, True)
        line = server.read_line(10)
        check("secure log", bool(line and " secure=true method=GET " in line), True)
    with Server(site, "--hardened", "false", tls=tls) as server:
        check_headers(server, False, True)


def group_access_log(scratch):
    site = headers_site(scratch)
    write(os.path.join(site, "index.html"), "home")
    pattern = re.compile(r'serve_access ts=(\d+) secure=false method=(\S+) path="(.*)" status=(\d+) '
                         r'bytes=(\d+) elapsed_ms=(\d+)')
    cases = [
        ("GET", "/ten.txt?x=1", {}, '/ten.txt?x=1', 200, 10),
        ("HEAD", "/ten.txt", {}, "/ten.txt", 200, 10),
        ("GET", "/ten.txt", {"Range": "bytes=2-3"}, "/ten.txt", 206, 2),
        ("GET", "/.env", {}, "/.env", 403, 9),
        ("POST", "/", {}, "/", 405, 18),
        ("GET", '/a"b\\c', {}, '/a\\"b\\\\c', 404, 9),
    ]
    with Server(site, "--access-log") as server:
        for method, target, headers, logged, status, size in cases:
            before = int(time.time())
            server.request(method, target, headers)
            # The line is on stdout as soon as the answer is: flushed per line.
            line = server.read_line(10)
            match = pattern.fullmatch(line or "")
            check(f"{method} {target} line", bool(match), True)
            if match:
                check(f"{method} {target} fields", match.group(2, 3, 4, 5), (method, logged, str(status), str(size)))
                check(f"{method} {target} ts", before <= int(match.group(1)) <= int(time.time()), True)
    with Server(site) as server:
        server.request("GET", "/ten.txt")
        check("no log without the flag", server.read_line(1), None)


def group_admission(scratch):
    site = headers_site(scratch)
    with open(os.path.join(site, "big.bin"), "wb") as big:
        big.truncate(256 * 1024 * 1024)
    with Server(site, "--max-connections", "1") as server:
        # A client that never reads keeps the one worker writing.
        slow = socket.create_connection(("127.0.0.1", server.port), timeout=10)
        slow.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        slow.sendall(b"GET /big.bin HTTP/1.1\r\nHost: a\r\n\r\n")
        slow.recv(1)
        busy = server.request("GET", "/ten.txt")
        check("busy", (busy.status, busy.body), (503, b"Service Unavailable"))
        check("busy headers", busy.own_header_names(), text_headers(True, False))
        check("no Retry-After", busy.header("Retry-After"), None)
        slow.close()
        deadline = time.monotonic() + 20
        status = None
        while time.monotonic() < deadline and status != 200:
            status = server.request("GET", "/ten.txt").status
            time.sleep(0.05)
        check("free again", status, 200)


GROUPS = {
    "options": group_options,
    "confinement": group_confinement,
    "not_found": group_not_found,
    "ranges": group_ranges,
    "conditionals": group_conditionals,
    "variants": group_variants,
    "headers": group_headers,
    "tls": group_tls,
    "access_log": group_access_log,
    "admission": group_admission,
}


def main():
    scratch = tempfile.mkdtemp()
    try:
        GROUPS[GROUP](scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for failure in FAILURES:
        print(failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
