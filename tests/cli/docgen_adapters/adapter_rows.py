# Prints the symbols of an output directory's docgen.json for a project
# holding the same tree twice, lf/ and crlf/ (the second with CRLF line
# ends): the rows of lf/ file by file, then whether crlf/ gave the same
# rows. A row is line, qualified name, kind, visibility, signature, parent,
# then the docs (lines, or "placeholder" with its three gaps checked), the
# examples and the gaps. Ids are checked against language, path, line,
# qualified name and kind, and only printed when they differ; symbols
# outside the two trees (the builtins) are only counted. Names after
# the directory get their documentation task's call sites printed.
import json
import sys

# The report comes first: it ends when docgen has written its files.
print("languages", json.load(sys.stdin)["languages"])
out_dir = sys.argv[1]
project = json.load(open(out_dir + "/docgen.json"))
root = project["root"]

PLACEHOLDER_GAPS = ["MissingDocs", "MissingSummary", "MissingExamples"]


def row(s):
    docs = s["docs"]
    fields = [s["line"], s["qualified_name"], s["kind"], s["visibility"], repr(s["signature"]),
              "parent=%s" % s["parent"]]
    if docs["placeholder"]:
        fields.append("placeholder" if s["gaps"] == PLACEHOLDER_GAPS else "placeholder gaps=%s" % s["gaps"])
    else:
        fields.append("docs=%r" % docs["lines"])
        if docs["summary"] != next((l.strip() for l in docs["lines"] if l.strip()), None):
            fields.append("summary=%r" % docs["summary"])
        if s["examples"]:
            fields.append("examples=%r" % [(e["language"], e["code"]) for e in s["examples"]])
        fields.append("gaps=" + ",".join(s["gaps"]))
    expected_id = "%s:%s/%s:%d:%s:%s" % (s["language"], root, s["source_path"], s["line"], s["qualified_name"],
                                         s["kind"])
    if s["id"] != expected_id:
        fields.append("id=" + s["id"].replace(root, "<root>"))
    return " ".join(str(f) for f in fields)


trees = {"lf": {}, "crlf": {}}
others = {}
for s in project["symbols"]:
    tree, _, rest = s["source_path"].partition("/")
    if tree not in trees:
        others[(s["source_path"], s["kind"])] = others.get((s["source_path"], s["kind"]), 0) + 1
        continue
    trees[tree].setdefault(rest, []).append(row(s).replace("crlf/", "lf/"))
for path, rows in sorted(trees["lf"].items()):
    print(path)
    for r in rows:
        print("  " + r)
print("crlf copy gives the same rows" if trees["crlf"] == trees["lf"] else "crlf copy differs: %r" % trees["crlf"])
for (path, kind), count in sorted(others.items()):
    print("outside the trees:", path, kind, count)
for name in sys.argv[2:]:
    for task in json.load(open(out_dir + "/docgen-gaps.json")):
        if task["symbol_name"] == name and task["source_path"].startswith("lf/"):
            print("call sites of", name, task["known_call_sites"])
