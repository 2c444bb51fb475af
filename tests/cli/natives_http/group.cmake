# The verb natives against the HTTP peer (tests/peers/http_peer.py).
zorv_http_peer_cases(natives_http)
