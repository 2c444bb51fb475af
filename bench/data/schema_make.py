# Writes the schema benchmark's inputs: schema.json (one record's schema
# under "items") and 100,000 records, of which a few break `maximum` or
# `required`, as ten arrays part0.json ... part9.json (the runtime's
# plain file read stops at 8 MiB).
import json
import random
import sys

out = sys.argv[1]
random.seed(7)
record = {
    "type": "object",
    "required": ["id", "name", "email", "score", "tags", "active"],
    "properties": {
        "id": {"type": "integer", "minimum": 0},
        "name": {"type": "string", "minLength": 1, "maxLength": 64},
        "email": {"type": "string", "pattern": "^[^@]+@[^@]+$"},
        "score": {"type": "number", "minimum": 0, "maximum": 100},
        "tags": {"type": "array", "maxItems": 8, "items": {"type": "string", "enum": ["a", "b", "c", "d"]}},
        "active": {"type": "boolean"},
    },
    "additionalProperties": False,
}
docs = []
for i in range(100000):
    r = {
        "id": i,
        "name": "user %d" % i,
        "email": "user%d@example.com" % i,
        "score": round(random.uniform(0, 100), 2),
        "tags": random.sample(["a", "b", "c", "d"], 2),
        "active": i % 2 == 0,
    }
    if i % 100 == 7:
        r["score"] = 100.5
    if i % 200 == 11:
        del r["email"]
    docs.append(r)
with open(out + "/schema.json", "w") as f:
    json.dump({"type": "array", "items": record}, f)
for part in range(10):
    with open("%s/part%d.json" % (out, part), "w") as f:
        json.dump(docs[part * 10000:(part + 1) * 10000], f)
