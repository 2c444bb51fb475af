"""Routes every HTTP case may use: sized bodies, echo, status."""
import json
import urllib.parse

from http_peer import request_body, send, send_json


def sized(h, url):
    """/bytes/N: N bytes of "a"; ?length=0 sends no Content-Length."""
    count = int(url.path.rsplit("/", 1)[1])
    query = urllib.parse.parse_qs(url.query)
    send(h, 200, b"a" * count, length=query.get("length", ["1"])[0] != "0")


def echo(h, url):
    """The request as JSON: method, path, headers in order, body text."""
    body = request_body(h)
    send_json(h, 200, {"method": h.command, "path": h.path, "headers": [[k, v] for k, v in h.headers.items()],
                       "body": body.decode("utf-8", "replace")})


def status(h, url):
    """/status/N: that status with a short text body."""
    code = int(url.path.rsplit("/", 1)[1])
    send(h, code, f"status {code}")


ROUTES = [
    ("*", "/bytes/", sized),
    ("*", "/echo", echo),
    ("*", "/echo/", echo),
    ("*", "/status/", status),
]
