"""Routes of the web-data file-response cases."""
import json

from http_peer import send


def moved(h, url):
    """A redirect with a body of its own, which must not be followed."""
    send(h, 302, b"moved here", [("Location", "/bytes/3")])


def repeated(h, url):
    """Two headers of one name, and one a script may not see as text."""
    send(h, 200, b"ok", [("X-Pair", "a"), ("X-Pair", "b"), ("X-Single", "one")])


def latin(h, url):
    h.send_response(200)
    h.send_header("X-Latin", "caf\xe9")
    h.send_header("Content-Length", "2")
    h.end_headers()
    h.wfile.write(b"ok")


def sent_headers(h, url):
    """The request's headers other than Host, in the order they arrived."""
    names = [[k, v] for k, v in h.headers.items() if k.lower() != "host"]
    send(h, 200, json.dumps(names), [("Content-Type", "application/json")])


ROUTES = [
    ("GET", "/webdata/moved", moved),
    ("GET", "/webdata/repeated", repeated),
    ("GET", "/webdata/latin", latin),
    ("GET", "/webdata/sent-headers", sent_headers),
]
