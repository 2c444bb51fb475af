# json.dumps of generated records, one line each.
import json
import sys

path, count = sys.argv[1], int(sys.argv[2])
with open(path, "w") as f:
    for i in range(count):
        record = {"id": i, "name": "user%d" % ((i * 7919) % 1000003), "score": i % 1000, "active": i % 3 == 0,
                  "tags": ["alpha", "beta", "gamma"], "note": "a JSON Lines record with some padding text"}
        f.write(json.dumps(record, separators=(",", ":"), sort_keys=True) + "\n")
print(count)
