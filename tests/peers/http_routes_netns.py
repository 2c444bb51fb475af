"""Routes of the destination-policy cases, which run the peer inside a
network namespace of their own (on 0.0.0.0, so both the allowed
198.51.100.7 and the blocked 127.0.0.1 reach it)."""
import urllib.parse

from http_peer import send, send_json


def redirect(h, url):
    """/netns/redirect?to=URL[&code=N]: one redirect to URL (302 unless told)."""
    query = urllib.parse.parse_qs(url.query)
    code = int(query.get("code", ["302"])[0])
    send(h, code, "", [("Location", query["to"][0])])


def chain(h, url):
    """/netns/chain/N: N redirects in a row, then the text "chain end"."""
    left = int(url.path.rsplit("/", 1)[1])
    if left == 0:
        send(h, 200, "chain end")
    else:
        send(h, 302, "", [("Location", f"/netns/chain/{left - 1}")])


def where(h, url):
    """The address the connection came in on, and the Host header: which of
    the name's addresses a request really reached."""
    send_json(h, 200, {"local": h.connection.getsockname()[0], "host": h.headers.get("Host")})


def headers(h, url):
    """The request's headers but Host, lower-cased, sorted: what a hop carried."""
    send_json(h, 200, sorted(f"{k.lower()}: {v}" for k, v in h.headers.items() if k.lower() != "host"))


ROUTES = [
    ("*", "/netns/redirect", redirect),
    ("*", "/netns/chain/", chain),
    ("*", "/netns/where", where),
    ("*", "/netns/headers", headers),
]
