"""Routes of the file transfer and OAuth2 cases."""
import hashlib
import json
import os
import urllib.parse

from http_peer import request_body, send, send_json

CHUNK = bytes(range(256)) * 4096  # 1 MiB of a repeating byte ramp


def blob(h, url):
    """/transfer/blob/N: N bytes of the ramp; ?length=0 sends no Content-Length,
    ?lie=M declares M bytes and sends N then closes."""
    count = int(url.path.rsplit("/", 1)[1])
    query = urllib.parse.parse_qs(url.query)
    h.send_response(200)
    if "lie" in query:
        h.send_header("Content-Length", query["lie"][0])
        h.close_connection = True
    elif query.get("length", ["1"])[0] == "0":
        h.close_connection = True
    else:
        h.send_header("Content-Length", str(count))
    h.end_headers()
    view = memoryview(CHUNK)
    while count > 0:
        part = view[:min(count, len(CHUNK))]
        h.wfile.write(part)
        count -= len(part)


def appear(h, url):
    """Creates the case's file named appeared.txt at ?path= (absolute) before
    answering, as another writer would while a download streams."""
    path = urllib.parse.parse_qs(url.query)["path"][0]
    if os.path.isabs(path) and os.path.basename(path) == "appeared.txt":
        with open(path, "x") as out:
            out.write("theirs")
    send(h, 200, "ours")


def headers_seen(h, url):
    """The request's headers in order, as JSON (a download target)."""
    send_json(h, 200, [[k, v] for k, v in h.headers.items()])


def upload(h, url):
    """What arrived: method, the length headers, Content-Type, body size and digest."""
    body = request_body(h)
    send_json(h, 200, {"method": h.command, "content_length": h.headers.get_all("Content-Length"),
                       "transfer_encoding": h.headers.get("Transfer-Encoding"),
                       "content_type": h.headers.get("Content-Type"), "x_tag": h.headers.get("X-Tag"),
                       "bytes": len(body), "sha256": hashlib.sha256(body).hexdigest()})


def upload_refused(h, url):
    request_body(h)
    send(h, 404, b"no bucket \xff here")


def token(h, url):
    """A token endpoint: the form it got, echoed inside a token object whose
    members come in non-sorted order."""
    form = request_body(h).decode()
    body = json.dumps({"token_type": "bearer", "access_token": "at-1", "form": form,
                       "content_type": h.headers.get("Content-Type"),
                       "authorization": h.headers.get("Authorization")})
    send(h, 200, body, [("Content-Type", "application/json")])


def token_variant(h, url):
    """/transfer/token/<kind>: error, not JSON, an array, or a redirect."""
    request_body(h)
    kind = url.path.rsplit("/", 1)[1]
    if kind == "denied":
        send(h, 400, '{"error": "invalid_grant", "error_description": "code expired"}')
    elif kind == "garbage":
        send(h, 200, "not json")
    elif kind == "array":
        send(h, 200, "[1]")
    elif kind in ("307", "308"):
        target = urllib.parse.parse_qs(url.query)["to"][0]
        send(h, int(kind), "", [("Location", target)])


ROUTES = [
    ("GET", "/transfer/blob/", blob),
    ("GET", "/transfer/appear", appear),
    ("GET", "/transfer/headers", headers_seen),
    ("*", "/transfer/upload", upload),
    ("*", "/transfer/upload_refused", upload_refused),
    ("POST", "/transfer/token", token),
    ("POST", "/transfer/token/", token_variant),
]
