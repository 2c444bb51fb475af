"""Routes of the docgen link cases: statuses and redirect chains."""
from http_peer import send


def answer(status, headers=None):
    return lambda h, url: send(h, status, "", headers)


def off_list(h, url):
    """A redirect to the same peer under a name the cases leave off the allowlist."""
    send(h, 301, "", [("Location", f"http://localhost:{h.server.server_address[1]}/ok")])


def loop(h, url):
    """/loop/N: a redirect to /loop/N+1, for ever."""
    count = int(url.path.rsplit("/", 1)[1])
    send(h, 302, "", [("Location", f"/loop/{count + 1}")])


ROUTES = [
    ("GET", "/ok", answer(200)),
    ("GET", "/nc", answer(204)),
    ("GET", "/gone", answer(404)),
    ("GET", "/noloc", answer(302)),
    ("GET", "/off", off_list),
    ("GET", "/loop/", loop),
]
