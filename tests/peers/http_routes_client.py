"""Routes of the client cases: redirect chains, what a request carried,
bodies that are not UTF-8."""
import urllib.parse

from http_peer import request_body, send, send_json


def redirect_chain(h, url):
    """/client/redirect/N: N more redirects, then the echo of the last request.
    ?status=S picks the redirect status (302), ?to=URL the final target."""
    request_body(h)
    count = int(url.path.rsplit("/", 1)[1])
    query = urllib.parse.parse_qs(url.query)
    status = int(query.get("status", ["302"])[0])
    if count == 0:
        target = query.get("to", ["/echo"])[0]
    else:
        target = f"/client/redirect/{count - 1}" + (f"?{url.query}" if url.query else "")
    send(h, status, b"", [("Location", target)])


def bad_utf8(h, url):
    send(h, 200, b"ok \xff\xfe end \xe2\x82")


def seen_headers(h, url):
    """The request's header names and values, for what a hop carried."""
    body = request_body(h)
    send_json(h, 200, {"method": h.command, "headers": [[k.lower(), v] for k, v in h.headers.items()],
                       "body": body.decode("utf-8", "replace")})


ROUTES = [
    ("*", "/client/redirect/", redirect_chain),
    ("GET", "/client/bad-utf8", bad_utf8),
    ("*", "/client/seen", seen_headers),
]
