#!/usr/bin/env bash
# Discovery within its limits: skipped files and directories become
# warnings and counts, links are not followed, and the warnings gate fails
# the command in text and JSON mode alike after every file is written.
set -euo pipefail
zorv=$1
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
make_scratch
p=$scratch/p
mkdir -p "$p/sub/deep"
printf 'const A = 1\n' >"$p/sub/ok.zorv"        # exactly 12 bytes: accepted
printf 'const LONGER = 1\n' | head -c 15 >"$p/a.zorv"
printf 'B\xff\n' >"$p/b.zorv"
printf 'const C = 1\n' >"$p/sub/deep/c.zorv"
printf 'x\n' >"$p/notes.txt"
ln -s sub/ok.zorv "$p/link.zorv"
ln -s /etc "$p/etc_link"
cd "$p"
# Outputs and captures stay outside the project, which the cap counts whole.
o=$scratch

limits=(--max-discovery-file-size-bytes 12 --max-discovery-depth 1)
set +e
"$zorv" docgen . --out-dir "$o/O" "${limits[@]}" --fail-on-warnings >"$o/out" 2>"$o/err"
status=$?
set -e
[[ $status == 1 ]] || { echo "text gate: status $status" >&2; cat err >&2; exit 1; }
[[ $(cat "$o/err") == 'docgen gate failed: 3 warnings detected' ]] || { cat "$o/err" >&2; exit 1; }
[[ $(sed -n 1p "$o/out") == "generated docs in $o/O" ]] || { cat "$o/out" >&2; exit 1; }
for f in builtins.html index.html docgen.json docgen-gaps.json docgen-capabilities.json; do
  [[ -f $o/O/$f ]] || { echo "missing O/$f" >&2; exit 1; }
done

python3 - "$o/O/docgen.json" <<'PY'
import json, sys
project = json.load(open(sys.argv[1]))
assert project["name"] is None, project["name"]
assert [m["path"] for m in project["modules"]] == ["sub/ok.zorv"], project["modules"]
assert project["languages"] == ["zorv"], project["languages"]
got = [(d["severity"], d["code"], d["path"], d["line"], d["message"]) for d in project["diagnostics"]]
want = [
    ("Warning", "DOCGEN_DISCOVERY_INVALID_ENCODING", "b.zorv", None,
     "skipped file 'b.zorv' because it is not valid UTF-8 source text"),
    ("Warning", "DOCGEN_DISCOVERY_MAX_DEPTH", "sub/deep", None,
     "skipped directory 'sub/deep' because max discovery depth (1) was exceeded"),
    ("Warning", "DOCGEN_DISCOVERY_MAX_FILE_SIZE", "a.zorv", None,
     "skipped file 'a.zorv' because size 15 bytes exceeds max 12 bytes"),
]
assert got == want, got
PY

set +e
"$zorv" docgen . --out-dir "$o/J" "${limits[@]}" --fail-on-warnings --json >"$o/report.json" 2>"$o/err"
status=$?
set -e
[[ $status == 1 && ! -s $o/err ]] || { echo "json gate: status $status" >&2; cat "$o/err" >&2; exit 1; }
python3 - "$o/report.json" "$o" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
root = sys.argv[2]
assert len(report) == 25 and list(report)[-1] == "summary", list(report)
assert report["output_dir"] == root + "/J"
assert report["gate_failures"] == ["3 warnings detected"]
assert report["discovery_skip_counts"] == {"invalid_encoding": 1, "max_depth": 1, "max_file_size": 1, "max_files": 0}
assert report["discovery_limits"] == {"max_depth": 1, "max_file_size_bytes": 12, "max_files": 20000}
assert report["adapter_health"]["zorv"]["files_scanned"] == 1
summary = report["summary"]
assert summary["schema_version"] == "docgen-summary/v1"
assert summary["gate_failures_count"] == 1 and summary["gate_failed"] is True
PY

# The cap counts every regular file the walk found, in path order.
"$zorv" docgen . --out-dir "$o/M" --max-discovery-files 1 --no-builtins >/dev/null
python3 - "$o/M/docgen.json" <<'PY'
import json, sys
project = json.load(open(sys.argv[1]))
capped = [d for d in project["diagnostics"] if d["code"] == "DOCGEN_DISCOVERY_MAX_FILES"]
assert [d["message"] for d in capped] == ["skipped 4 files because max file discovery limit (1) was reached"], capped
assert [m["path"] for m in project["modules"]] == ["a.zorv"], project["modules"]
PY

# A file as PATH: its directory is the root and nothing else is walked.
"$zorv" docgen sub/ok.zorv --out-dir "$o/F" --no-builtins >/dev/null
python3 - "$o/F/docgen.json" "$p/sub" <<'PY'
import json, sys
project = json.load(open(sys.argv[1]))
assert project["name"] == "ok.zorv" and project["root"] == sys.argv[2], (project["name"], project["root"])
assert [m["path"] for m in project["modules"]] == ["ok.zorv"], project["modules"]
assert project["diagnostics"] == []
PY

# Languages that yield nothing over three files, and the allowlist given
# without checks or checks without an allowlist, are warnings too.
mkdir -p "$scratch/py"
for n in 1 2 3; do printf '# nothing here\n' >"$scratch/py/m$n.py"; done
"$zorv" docgen "$scratch/py" --out-dir "$o/Y1" --no-builtins --external-link-allowlist 'Docs.Example, ,docs.example' >/dev/null
"$zorv" docgen "$scratch/py" --out-dir "$o/Y2" --no-builtins --validate-external-links --external-link-allowlist ' , ' >/dev/null
python3 - "$o/Y1/docgen.json" "$o/Y2/docgen.json" <<'PY'
import json, sys
low = ("DOCGEN_ADAPTER_LOW_YIELD",
       "adapter extraction yield is suspiciously low for language 'python': files_scanned=3, symbols_extracted=0")
ignored = ("DOCGEN_LINK_EXTERNAL_ALLOWLIST_IGNORED",
           "external link allowlist was provided without --validate-external-links; external links were not validated")
empty = ("DOCGEN_LINK_EXTERNAL_ALLOWLIST_EMPTY",
         "external link validation is enabled, but no allowlisted hosts were provided; external links were skipped")
for path, want in zip(sys.argv[1:], ([low, ignored], [low, empty])):
    project = json.load(open(path))
    got = [(d["code"], d["message"]) for d in project["diagnostics"]]
    assert got == want, got
    assert project["languages"] == ["python"] and len(project["modules"]) == 3
PY
