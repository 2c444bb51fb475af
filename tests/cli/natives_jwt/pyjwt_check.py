"""Checks each token on standard input with PyJWT under the key k1 (the
third line under the empty key) and prints the header and claims."""
import json
import sys

import jwt

for number, line in enumerate(sys.stdin.read().splitlines()):
    key = "" if number == 2 else "k1"
    try:
        claims = jwt.decode(line, key, algorithms=["HS256"])
        header = jwt.get_unverified_header(line)
        print(json.dumps(header), json.dumps(claims, sort_keys=True, ensure_ascii=False))
    except jwt.InvalidTokenError as error:
        print(type(error).__name__)
