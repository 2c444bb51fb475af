# Prints the symbols of a docgen.json one per line: path, line, qualified
# name, kind, visibility, signature, parent, then the doc lines (or
# "placeholder"), the examples and the gaps. An id that is not
# language:<root>/path:line:qualified_name:kind is printed below its row.
import json
import sys

project = json.load(open(sys.argv[1]))
root = project["root"]
for s in project["symbols"]:
    docs = s["docs"]
    lines = "placeholder" if docs["placeholder"] else repr(docs["lines"])
    fields = [s["source_path"], s["line"], s["qualified_name"], s["kind"], s["visibility"],
              repr(s["signature"]), "parent=%r" % s["parent"], "docs=" + lines]
    examples = [(e["language"], e["code"]) for e in s["examples"]]
    if examples:
        fields.append("examples=%r" % examples)
    fields.append("gaps=" + ",".join(s["gaps"]))
    print(*fields)
    expected_id = "%s:%s/%s:%d:%s:%s" % (s["language"], root, s["source_path"], s["line"],
                                         s["qualified_name"], s["kind"])
    if s["id"] != expected_id:
        print("  id", s["id"].replace(root, "<root>"))
