#!/usr/bin/env bash
# Which files each format writes, the builtin page, files the run leaves
# alone, links planted at output names, a failed write and the fixed
# capabilities document.
set -uo pipefail
zorv=$1
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
make_scratch
mkdir -p "$scratch/p/src"
printf '/// Runs.\nexport func run() {\n}\n' >"$scratch/p/src/a.zorv"
cd "$scratch/p" || exit 1

# format | files in the output directory afterwards (with --no-builtins)
while IFS='|' read -r format expected; do
  [[ -z $format ]] && continue
  rm -rf O
  "$zorv" docgen . --out-dir O --no-builtins --format "$format" >/dev/null 2>err
  check "--format $format writes: $expected (got: $(ls O | tr '\n' ' '); $(cat err))" \
    test "$(ls O | tr '\n' ' ')" == "$expected "
done <<'CASES'
html|docgen-capabilities.json docgen-gaps.json docgen.json index.html
markdown|docgen-capabilities.json docgen-gaps.json docgen.json docgen.md index.html
md|docgen-capabilities.json docgen-gaps.json docgen.json docgen.md index.html
json|docgen-capabilities.json docgen-gaps.json docgen.json index.html
ALL|docgen-capabilities.json docgen-gaps.json docgen.json docgen.md index.html
CASES

# The builtin page: every registry name once, in byte order, one line; the
# builtins join the page but not the Markdown file.
rm -rf O
"$zorv" docgen . --out-dir O --format all >/dev/null
check "builtins.html lists the builtins in byte order" python3 - O <<'PY'
import re, sys
out = sys.argv[1]
page = open(f"{out}/builtins.html", encoding="utf-8").read()
head = ('<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><meta name="viewport" '
        'content="width=device-width,initial-scale=1"><title>Zorv Builtins</title></head><body>'
        '<h1>Zorv Builtin API Reference</h1><ul>')
assert page.startswith(head) and page.endswith("</ul></body></html>"), page[:200]
names = re.findall(r"<li><code>([^<]*)</code></li>", page)
assert len(names) == 455 and names == sorted(names, key=lambda n: n.encode()), len(names)
assert page == head + "".join(f"<li><code>{n}</code></li>" for n in names) + "</ul></body></html>"
index = open(f"{out}/index.html", encoding="utf-8").read()
assert "<h2>builtin::print</h2>" in index and "<code>&lt;builtins&gt;:0</code>" in index
assert "<p class=\"meta\">456 symbols across 1 languages." in index
assert "builtin::" not in open(f"{out}/docgen.md", encoding="utf-8").read()
PY

# Files of switches not given are neither written nor removed.
for name in builtins.html docgen-ai-tasks.md search-index.json symbol-index.json; do
  printf 'old %s' "$name" >"O/$name"
done
"$zorv" docgen . --out-dir O --no-builtins >/dev/null
for name in builtins.html docgen-ai-tasks.md search-index.json symbol-index.json; do
  check "$name from an earlier run stays untouched" test "$(cat "O/$name")" == "old $name"
done

# A link planted at an output name is replaced, its target left alone.
rm -rf O
mkdir O
printf 'keep' >"$scratch/target"
for name in index.html docgen.json builtins.html docgen-gaps.json docgen-capabilities.json; do
  ln -s "$scratch/target" "O/$name"
done
"$zorv" docgen . --out-dir O >/dev/null
check "the link target is untouched" test "$(cat "$scratch/target")" == keep
for name in index.html docgen.json builtins.html docgen-gaps.json docgen-capabilities.json; do
  check "$name is a regular file now" test -f "O/$name" -a ! -L "O/$name"
done

# A write that fails stops the run with status 4 and leaves what stood at
# the name; files due after it are not written.
rm -rf O
mkdir -p O/docgen.json
"$zorv" docgen . --out-dir O --no-builtins >out 2>err
status=$?
check "a failed write exits 4 (got $status)" test "$status" == 4
check "a failed write names the file: $(cat err)" \
  grep -q "^failed to write '$(pwd -P)/O/docgen.json': " err
check "nothing on stdout after a failed write" test ! -s out
check "the directory at the name stays" test -d O/docgen.json
check "files due after the failure are not written" test ! -e O/docgen-capabilities.json
check "no temporary file is left" test "$(ls -A O)" == "$(printf 'docgen.json\nindex.html')"

# A project without symbols or languages still gets the whole page.
mkdir -p "$scratch/empty"
rm -rf O
"$zorv" docgen "$scratch/empty" --out-dir O --no-builtins >/dev/null
check "an empty project's page has zero counts, no filters and no sections" grep -q \
  '<p class="meta">0 symbols across 0 languages. 0 unresolved documentation gaps.</p><div class="filters"></div></header></main></body></html>$' \
  O/index.html

# With --public-only both indexes hold the public symbols, builtins too.
printf 'func hidden() {\n}\n' >src/b.zorv
rm -rf O
"$zorv" docgen . --out-dir O --public-only --search-index >/dev/null
check "the indexes keep only public symbols" python3 - O <<'PY'
import json, sys
names = json.load(open(f"{sys.argv[1]}/symbol-index.json", encoding="utf-8"))["zorv"]
entries = json.load(open(f"{sys.argv[1]}/search-index.json", encoding="utf-8"))
assert "run" in names and "hidden" not in names and "builtin::print" in names and len(names) == 456, names[:3]
assert [e["name"] for e in entries] == [n for n in names if n.startswith("builtin::")] + ["run"], entries[:2]
PY
rm src/b.zorv

# The capabilities document is the same for every project.
rm -rf O
"$zorv" docgen . --out-dir O --no-builtins >/dev/null
check "docgen-capabilities.json holds the nine adapters by name" python3 - O/docgen-capabilities.json <<'PY'
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
flags = {"go": (1, 1, 1, 1), "haskell": (1, 1, 1, 1), "javascript": (1, 0, 1, 1), "php": (1, 1, 1, 1),
         "python": (1, 1, 1, 1), "ruby": (1, 1, 1, 1), "typescript": (1, 1, 1, 1), "zig": (1, 1, 0, 1),
         "zorv": (1, 1, 1, 1)}
keys = ("supports_functions", "supports_types", "supports_methods", "supports_inline_docs")
expected = [[name, {k: bool(v) for k, v in zip(keys, values)}] for name, values in flags.items()]
assert text == json.dumps(expected, indent=2), text
PY

finish
