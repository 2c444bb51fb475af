# The HTTP file-response cases run against the HTTP peer (tests/peers/http_peer.py).
zorv_http_peer_cases(web_data_net)
