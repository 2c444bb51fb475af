#!/usr/bin/env python3
"""Runs the shared JSON Schema test suite's draft 6 and draft 7 cases that
our dialect can express through zorv, and fails on any case whose `valid`
differs from the suite's expectation.

    test_suite.py ZORV SUITE_TESTS_DIR

A group (one schema and its tests) is left out, by rule, when its schema
uses what the dialect does not have: a keyword outside the 33, a boolean
schema or tuple `items`, `format` (never checked), `$id` (it would move
the base of references), a reference that is not a local JSON pointer, or
`$ref` beside other keywords (drafts 6 and 7 ignore those siblings; we
apply them). The optional/ folders are left out whole. A case whose call
fails because a recursive schema reaches the same reference twice on one
path (the dialect follows a recursion one level) is counted apart.
"""
import json
import os
import subprocess
import sys
import tempfile
from collections import Counter

KEYWORDS = {
    "$comment", "$defs", "$id", "$ref", "$schema", "additionalProperties", "allOf", "anyOf", "const",
    "default", "definitions", "description", "deprecated", "enum", "examples", "exclusiveMaximum",
    "exclusiveMinimum", "format", "items", "maximum", "maxItems", "maxLength", "minimum", "minItems",
    "minLength", "oneOf", "pattern", "properties", "required", "readOnly", "title", "type", "writeOnly",
}
ANNOTATIONS = {"$comment", "$schema", "title", "description", "default", "examples", "deprecated",
               "readOnly", "writeOnly", "definitions", "$defs"}

SCRIPT = r'''
let cases = parse_json(read_file("cases.json"))
mut ran = 0
mut recursive = 0
mut wrong = 0
for c in cases {
  try {
    let r = json_schema_validate(c["data"], c["schema"])
    ran += 1
    if r["valid"] != c["valid"] {
      wrong += 1
      print("mismatch: " + c["where"] + ": expected valid " + str(c["valid"]))
    }
  } except e {
    if contains(e.message, "detected cyclic $ref") {
      recursive += 1
    } else {
      wrong += 1
      print("failed: " + c["where"] + ": " + e.message)
    }
  }
}
print("ran " + str(ran) + ", recursive " + str(recursive) + ", wrong " + str(wrong))
'''


def misfit(schema, root):
    """Why a schema node falls outside the dialect, or None."""
    if not isinstance(schema, dict):
        return "boolean schema"
    unknown = sorted(set(schema) - KEYWORDS)
    if unknown:
        return "keyword " + unknown[0]
    if "format" in schema:
        return "format"
    if "$id" in schema:
        return "$id"
    if "$ref" in schema:
        ref = schema["$ref"]
        if not isinstance(ref, str) or not (ref == "#" or ref.startswith("#/")):
            return "non-local $ref"
        if set(schema) - ANNOTATIONS - {"$ref"}:
            return "$ref siblings"
    children = []
    for key in ("properties", "$defs", "definitions"):
        if isinstance(schema.get(key), dict):
            children += schema[key].values()
    if "items" in schema:
        if isinstance(schema["items"], list):
            return "tuple items"
        children.append(schema["items"])
    if isinstance(schema.get("additionalProperties"), dict):
        children.append(schema["additionalProperties"])
    for key in ("allOf", "anyOf", "oneOf"):
        if isinstance(schema.get(key), list):
            children += schema[key]
    for child in children:
        reason = misfit(child, root)
        if reason:
            return reason
    return None


def collect(tests_dir):
    cases, skipped = [], Counter()
    for draft in ("draft6", "draft7"):
        folder = os.path.join(tests_dir, draft)
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".json"):
                continue
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                groups = json.load(f)
            for group in groups:
                reason = misfit(group["schema"], group["schema"])
                if reason:
                    skipped[reason] += len(group["tests"])
                    continue
                for test in group["tests"]:
                    where = "%s/%s: %s: %s" % (draft, name, group["description"], test["description"])
                    cases.append({"where": where, "schema": group["schema"], "data": test["data"],
                                  "valid": test["valid"]})
    return cases, skipped


def main():
    zorv, tests_dir = os.path.abspath(sys.argv[1]), sys.argv[2]
    if not os.path.isdir(os.path.join(tests_dir, "draft7")):
        print("no test suite at " + tests_dir)
        return 77
    cases, skipped = collect(tests_dir)
    print("%d cases; left out: %s" % (len(cases), ", ".join("%s %d" % kv for kv in sorted(skipped.items()))))
    failed = False
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "cases.json"), "w", encoding="utf-8") as f:
            json.dump(cases, f)
        with open(os.path.join(work, "suite.zorv"), "w", encoding="utf-8") as f:
            f.write(SCRIPT)
        # Both runtimes must agree with the suite.
        for flags in ([], ["--interpreter"]):
            run = subprocess.run([zorv, "run", *flags, "--allow-fs-read", "suite.zorv"], cwd=work,
                                 capture_output=True, text=True, timeout=300)
            sys.stdout.write(" ".join(["run", *flags]) + ": " + run.stdout)
            sys.stderr.write(run.stderr)
            lines = run.stdout.strip().splitlines()
            failed |= run.returncode != 0 or not lines or not lines[-1].endswith("wrong 0")
    return 1 if failed else 0

if __name__ == "__main__":
    sys.exit(main())
