"""The HTTP peer of the HTTP and AI cases: a threading server on loopback.

Routes live in the http_routes_*.py modules beside this file; each module
has ROUTES, a list of (method, path, handler) where a path ending in "/"
matches every path below it, and the first match answers. A handler gets
the request handler object and the parsed URL. The peer keeps every
request line it saw, readable at GET /_seen, so a case can show that a
refused request never arrived.
"""
import argparse
import glob
import http.server
import importlib.util
import json
import os
import ssl
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_port import publish_port  # noqa: E402

SEEN = []
SEEN_LOCK = threading.Lock()


def send(h, status, body=b"", headers=None, length=True, reason=None):
    """Answers with a body; without `length` the body ends with the connection."""
    if isinstance(body, str):
        body = body.encode()
    h.send_response(status, reason)
    for name, value in (headers or []):
        h.send_header(name, value)
    if length:
        h.send_header("Content-Length", str(len(body)))
    else:
        h.close_connection = True
    h.end_headers()
    if h.command != "HEAD":
        h.wfile.write(body)


def send_json(h, status, value, headers=None):
    send(h, status, json.dumps(value), [("Content-Type", "application/json")] + list(headers or []))


def request_body(h):
    """The request body: by Content-Length, or chunked."""
    if h.headers.get("Transfer-Encoding", "").lower() == "chunked":
        out = b""
        while True:
            size = int(h.rfile.readline().strip().split(b";")[0], 16)
            if size == 0:
                h.rfile.readline()
                return out
            out += h.rfile.read(size)
            h.rfile.readline()
    length = int(h.headers.get("Content-Length") or 0)
    return h.rfile.read(length) if length else b""


def load_routes():
    routes = []
    here = os.path.dirname(os.path.abspath(__file__))
    for path in sorted(glob.glob(os.path.join(here, "http_routes_*.py"))):
        name = os.path.splitext(os.path.basename(path))[0]
        spec = importlib.util.spec_from_file_location(name, path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        routes.extend(module.ROUTES)
    return routes


def seen_route(h, url):
    with SEEN_LOCK:
        send_json(h, 200, list(SEEN))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    routes = []

    def log_message(self, *args):
        pass

    def answer(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path != "/_seen":
            with SEEN_LOCK:
                SEEN.append(f"{self.command} {self.path}")
        for method, path, handler in [("GET", "/_seen", seen_route)] + self.routes:
            if method not in (self.command, "*"):
                continue
            if url.path == path or (path.endswith("/") and url.path.startswith(path)):
                return handler(self, url)
        send(self, 404, "no such route: " + url.path)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = answer


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--save-dir")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls-cert", help="serve TLS with this certificate (PEM, key inside)")
    args = parser.parse_args()
    Handler.routes = load_routes()
    server = Server((args.host, args.port), Handler)
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    publish_port(args.port_file, server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
