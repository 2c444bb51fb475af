# Prints the symbols of a docgen.json one per line, the project root shown
# as <root>: line, qualified name, kind, visibility, signature, then the
# docs' summary (or "placeholder"), the examples and the gaps.
import json
import sys

project = json.load(open(sys.argv[1]))
root = project["root"]
for s in project["symbols"]:
    docs = s["docs"]
    summary = "placeholder" if docs["placeholder"] else repr(docs["summary"])
    examples = [(e["language"], e["code"]) for e in s["examples"]]
    fields = [s["source_path"], s["line"], s["qualified_name"], s["kind"], s["visibility"],
              repr(s["signature"]), "parent=%s" % s["parent"], "docs=" + summary]
    if examples:
        fields.append("examples=%r" % examples)
    fields.append("gaps=" + ",".join(s["gaps"]))
    print(*fields)
    expected_id = "zorv:%s/%s:%d:%s:%s" % (root, s["source_path"], s["line"], s["qualified_name"], s["kind"])
    if s["id"] != expected_id:
        print("  id", s["id"].replace(root, "<root>"))
