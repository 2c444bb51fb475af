# JSON encode/decode of a ~1 MB document with CPython's json module (the
# same document as json_bench.zorv; keys sorted like zorv's writer).
import json
import sys

mode = sys.argv[1]
repeats = int(sys.argv[2])


def make_doc(n):
    records = {}
    for i in range(n):
        s = str(i)
        records["r" + s] = {
            "id": i,
            "name": "user" + s,
            "email": "user" + s + "@example.com",
            "active": i % 2 == 0,
            "score": i * 1.5,
            "tags": ["alpha", "beta", 'gamma "quoted"'],
            "address": {"city": "City " + str(i % 100), "zip": str(10000 + i), "geo": [i * 0.25, 0.0 - i * 0.5]},
            "note": None,
        }
    return {"records": records, "count": n}


def encode(doc):
    return json.dumps(doc, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


doc = make_doc(4800)
text = encode(doc)
if mode == "encode":
    for _ in range(repeats):
        text = encode(doc)
if mode == "decode":
    for _ in range(repeats):
        back = json.loads(text)
print(len(text))
