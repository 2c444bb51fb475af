zorv_http_peer_cases(ai)
