#!/usr/bin/env bash
# A tree of five languages read with a language list in mixed case, with
# spaces and a repeat: only Go and Python files give symbols, the report
# lists those two languages and zorv (the builtins'), and a CRLF copy of the
# tree gives the same rows.
set -uo pipefail
zorv=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
source "$(dirname "${BASH_SOURCE[0]}")/lib/check_rows.sh"
mkdir -p mixed/svc mixed/tools
cat >mixed/svc/main.go <<'GO'
package main

// helper does nothing.
func helper() {}
GO
cat >mixed/tools/report.py <<'PY'
class Report:
    def render(self):
        pass
PY
printf 'module Shop\nend\n' >mixed/tools/shop.rb
printf 'const max = 1;\n' >mixed/tools/max.zig
printf 'func run() {\n}\n' >mixed/tools/run.zorv
cp -r mixed mixed.crlf
find mixed.crlf -type f -exec sed -i 's/$/\r/' {} +

cat >want <<'ROWS'
svc/main.go 4 helper Function Private 'func helper()' parent=None docs=['helper does nothing.'] gaps=MissingExamples
tools/report.py 1 Report Class Public 'class Report:' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
tools/report.py 2 Report.render Method Public 'def render(self)' parent='Report' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
ROWS
for tree in mixed mixed.crlf; do
  "$zorv" docgen "$tree" --languages 'Go, PYTHON ,go' --json --out-dir "$tree.out" >"$tree.json" 2>"$tree.err" ||
    fail "$tree: status $?: $(cat "$tree.err")"
  languages=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["languages"])' "$tree.json")
  [[ $languages == "['go', 'python', 'zorv']" ]] || fail "$tree: languages $languages"
  python3 "$lib/rows.py" "$tree.out/docgen.json" | grep -E '^(svc|tools)/' >"$tree.rows"
  diff -u want "$tree.rows" >&2 || fail "$tree: symbol rows differ"
done
if ((failures > 0)); then exit 1; fi
