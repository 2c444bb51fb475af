"""Writes tokens.json: tokens made by PyJWT (and a few forged by hand) for
the case to decode under the key k1, as a list of [label, token]."""
import base64
import hashlib
import hmac
import json
import time

import jwt


def part(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def signed(header, claims_part, key=b"k1"):
    head = part(json.dumps(header).encode()) + "." + claims_part
    return head + "." + part(hmac.new(key, head.encode(), hashlib.sha256).digest())


now = int(time.time())
tokens = [
    ["claims", jwt.encode({"sub": "u1", "n": 3, "deep": {"a": [True, None, 1.5]}}, "k1", algorithm="HS256")],
    ["exp 30s ago", jwt.encode({"exp": now - 30}, "k1", algorithm="HS256")],
    ["exp 120s ago", jwt.encode({"exp": now - 120}, "k1", algorithm="HS256")],
    ["nbf ahead", jwt.encode({"nbf": now + 3600}, "k1", algorithm="HS256")],
    ["aud", jwt.encode({"aud": "svc"}, "k1", algorithm="HS256")],
    ["other key", jwt.encode({"sub": "u1"}, "k2", algorithm="HS256")],
    ["HS512", jwt.encode({"sub": "u1"}, "k1", algorithm="HS512")],
    ["HS384", jwt.encode({"sub": "u1"}, "k1", algorithm="HS384")],
    ["none", jwt.encode({"sub": "u1"}, None, algorithm="none")],
    ["claims array", signed({"alg": "HS256"}, part(b"[1]"))],
    ["claims not json", signed({"alg": "HS256"}, part(b"{nope"))],
    ["claims bad base64", signed({"alg": "HS256"}, "e30*")],
    ["claims not utf-8", signed({"alg": "HS256"}, part(b'{"a":"\xff"}'))],
    ["header without alg", signed({"typ": "JWT"}, part(b"{}"))],
]
with open("tokens.json", "w") as out:
    json.dump(tokens, out)
