"""Prints the link diagnostics of a docgen.json, one "code line message"
line each, with the project root written as <root>."""
import json
import sys

project = json.load(open(sys.argv[1]))
root = sys.argv[2]
for d in project["diagnostics"]:
    if d["code"].startswith("DOCGEN_LINK"):
        line = "-" if d["line"] is None else d["line"]
        print(d["code"].removeprefix("DOCGEN_LINK_"), line, d["message"].replace(root, "<root>"))
