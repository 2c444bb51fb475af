#!/usr/bin/env python3
"""A release host over TLS on 127.0.0.1 for the upgrade cases.

    release_peer.py --port-file FILE --save-dir DIR

Makes a self-signed certificate for 127.0.0.1 in DIR (cert.pem, which the
cases name in SSL_CERT_FILE) and answers every GET from DIR/script.json,
re-read per request: {path: {"status": 200, "body": text | "body_file":
path, "length": n | null (no length, body ends at close), "redirect": url,
"drip": [bytes, seconds]}}. A path missing from the script is a 404. Each
request is logged to DIR/requests.log as "path<TAB>user-agent".
"""
import argparse
import json
import os
import ssl
import subprocess
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--port-file", required=True)
parser.add_argument("--save-dir", required=True)
options = parser.parse_args()
save_dir = options.save_dir
os.makedirs(save_dir, exist_ok=True)
cert = os.path.join(save_dir, "cert.pem")
key = os.path.join(save_dir, "key.pem")
subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
               check=True, capture_output=True)
log_lock = threading.Lock()


def load_script():
    try:
        with open(os.path.join(save_dir, "script.json")) as source:
            return json.load(source)
    except FileNotFoundError:
        return {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with log_lock, open(os.path.join(save_dir, "requests.log"), "a") as log:
            log.write(f"{self.path}\t{self.headers.get('user-agent', '')}\n")
        route = load_script().get(self.path, {"status": 404, "body": "not found"})
        if "body_file" in route:
            with open(route["body_file"], "rb") as source:
                body = source.read()
        else:
            body = route.get("body", "").encode()
        self.send_response(route.get("status", 200))
        if "redirect" in route:
            self.send_header("Location", route["redirect"])
        length = route.get("length", len(body))
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        chunk, delay = route.get("drip", [len(body) or 1, 0])
        try:
            for start in range(0, len(body), chunk):
                self.wfile.write(body[start:start + chunk])
                self.wfile.flush()
                if delay:
                    time.sleep(delay)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(options.port_file + ".tmp", "w") as out:
    out.write(str(server.server_address[1]))
os.rename(options.port_file + ".tmp", options.port_file)
server.serve_forever()
