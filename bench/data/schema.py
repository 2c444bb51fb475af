# Validation time of the benchmark document under python3-jsonschema.
import json
import time

from jsonschema import Draft7Validator

with open("schema.json") as f:
    schema = json.load(f)
doc = []
for part in range(10):
    with open("part%d.json" % part) as f:
        doc += json.load(f)
validator = Draft7Validator(schema)
start = time.perf_counter()
errors = sum(1 for _ in validator.iter_errors(doc))
print(errors)
print(int((time.perf_counter() - start) * 1000))
