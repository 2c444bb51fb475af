# Every line loaded, sorted by the name field, written out.
import json
import sys

with open(sys.argv[1]) as f:
    lines = [line if line.endswith("\n") else line + "\n" for line in f]
keyed = sorted(lines, key=lambda line: json.loads(line).get("name", ""))
with open(sys.argv[2], "w") as f:
    f.writelines(keyed)
print("sorted")
