"""Routes of the http_request cases: odd headers, bad UTF-8, a redirect."""
from http_peer import send


def odd_headers(h, url):
    """Repeated names, and values with a byte above 0x7E."""
    h.send_response(200)
    for name, value in [("Set-Cookie", "a=1"), ("Set-Cookie", "b=2"), ("X-Mixed", "ok"),
                        ("X-Mixed", "caf\xe9"), ("X-Latin", "\xe9t\xe9"), ("X-Tab", "a\tb")]:
        h.send_header(name, value)
    h.send_header("Content-Length", "2")
    h.end_headers()
    h.wfile.write(b"hi")


def bad_utf8(h, url):
    """Text with an invalid byte, ending in the first byte of a character."""
    send(h, 200, b"caf\xc3\xa9 \xff end \xc3", length="length=0" not in url.query)


def split_char(h, url):
    """A three-byte character across the first 16384-byte read."""
    send(h, 200, b"a" * 16383 + "\u20ac".encode() + b"b" * 100)


def redirect(h, url):
    send(h, 302, b"", [("Location", "/echo")])


ROUTES = [
    ("GET", "/request/headers", odd_headers),
    ("GET", "/request/bad-utf8", bad_utf8),
    ("GET", "/request/split", split_char),
    ("*", "/request/redirect", redirect),
]
