#!/usr/bin/env bash
# One Zorv project end to end: the text lines, the output files, the JSON
# report, the undocumented gate in parser mode, and output names that a
# link was planted at.
set -euo pipefail
zorv=$1
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
make_scratch
mkdir -p "$scratch/zp/src"
write_shapes_zorv "$scratch/zp/src/shapes.zorv"
cd "$scratch/zp"

# A clone may carry a link where an output goes; it is replaced, its
# target left alone.
mkdir O
printf 'keep' >"$scratch/victim"
ln -s "$scratch/victim" O/docgen-gaps.json

"$zorv" docgen . --out-dir O >out
cat >want <<EOF2
generated docs in O
module docs: $scratch/zp/O/index.html
builtin docs: $scratch/zp/O/builtins.html
documented items: 462
project symbols: 7
builtin symbols: 455
EOF2
diff want out
[[ $(ls O | tr '\n' ' ') == 'builtins.html docgen-capabilities.json docgen-gaps.json docgen.json index.html ' ]] || { ls O >&2; exit 1; }
[[ ! -L O/docgen-gaps.json && $(cat "$scratch/victim") == keep ]] || { echo "planted link followed" >&2; exit 1; }

python3 - O <<'PY'
import json, sys
out = sys.argv[1]
project = json.load(open(out + "/docgen.json"))
assert project["name"] is None
gap_ids = [g["id"] for g in json.load(open(out + "/docgen-gaps.json"))]
assert "gap:zorv:Point:2" in gap_ids and "gap:zorv:run:18" in gap_ids, gap_ids
zorv = [s for s in project["symbols"] if s["kind"] != "Builtin"]
assert [(s["qualified_name"], s["line"]) for s in zorv] == [
    ("Point", 2), ("Point::norm", 5), ("Color", 11), ("Color::Red", 12), ("Color::Green", 13),
    ("LIMIT", 16), ("run", 18)], zorv
assert all(s["source_path"] == "src/shapes.zorv" for s in zorv)
assert project["modules"] == [{"name": "shapes", "language": "zorv", "path": "src/shapes.zorv",
                               "symbols": [s["id"] for s in zorv]}], project["modules"]
PY

"$zorv" docgen . --out-dir O --json >report.json
python3 - report.json <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
assert len(report) == 25 and list(report)[-1] == "summary", list(report)
assert report["summary"]["schema_version"] == "docgen-summary/v1"
assert report["symbol_kind_counts"] == {"builtin": 455, "constant": 1, "enum": 1, "enum_variant": 2,
                                        "function": 1, "method": 1, "struct": 1}, report["symbol_kind_counts"]
assert report["adapter_health"] == {"zorv": {"files_scanned": 1, "symbols_extracted": 7,
                                             "doc_blocks_attached": 7, "placeholders_emitted": 0}}
assert report["cache_stats"] == {"hits": 0, "misses": 0}
assert report["gate_failures"] == [] and report["summary"]["gate_failed"] is False
PY

set +e
"$zorv" docgen . --out-dir P --zorv-parser-assisted --no-builtins --fail-on-undocumented >out 2>err
status=$?
set -e
[[ $status == 1 ]] || { echo "gate status $status" >&2; exit 1; }
[[ $(cat err) == 'docgen gate failed: 2 undocumented public symbols detected' ]] || { cat err >&2; exit 1; }
[[ $(sed -n 3p out) == 'documented items: 7' && $(wc -l <out) == 5 ]] || { cat out >&2; exit 1; }

# A failed write ends the run with the reason, not the path twice.
mkdir -p W/docgen-gaps.json
set +e
"$zorv" docgen . --out-dir W --no-builtins >out 2>err
status=$?
set -e
[[ $status == 4 && $(cat err) == "failed to write '$scratch/zp/W/docgen-gaps.json': Is a directory (os error 21)" ]] ||
  { echo "write failure: status $status" >&2; cat err >&2; exit 1; }

# --public-only filters the symbol list, not the modules or the counters;
# with --include-private it keeps everything.
"$zorv" docgen . --out-dir Q --public-only --no-builtins --json >report.json
"$zorv" docgen . --out-dir R --public-only --include-private --no-builtins >/dev/null
python3 - Q/docgen.json R/docgen.json report.json <<'PY'
import json, sys
public, everything, report = (json.load(open(p)) for p in sys.argv[1:])
assert [s["qualified_name"] for s in public["symbols"]] == ["Point", "run"], public["symbols"]
assert len(public["modules"][0]["symbols"]) == 7
assert report["item_count"] == 2 and report["adapter_health"]["zorv"]["symbols_extracted"] == 7
assert len(everything["symbols"]) == 7
PY
