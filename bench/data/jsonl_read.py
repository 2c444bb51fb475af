# json.loads of every line.
import json
import sys

rows = 0
with open(sys.argv[1]) as f:
    for line in f:
        if line.strip():
            json.loads(line)
            rows += 1
print(rows)
