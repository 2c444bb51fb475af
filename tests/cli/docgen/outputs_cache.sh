#!/usr/bin/env bash
# The per-file cache: entry names, hits and misses across runs, entries
# that do not fit, an entry that cannot be read, and links planted at
# entry names.
set -uo pipefail
zorv=$1
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
make_scratch
mkdir -p "$scratch/p/src"
printf '/// A.\nexport func a() {\n}\n' >"$scratch/p/src/a.zorv"
printf 'export func b() {\n}\n' >"$scratch/p/b.zorv"
cd "$scratch/p" || exit 1

# Prints "hits misses" of a run with the cache in C; a run that hangs
# (reading a device, say) is cut off.
run_cached() {
  timeout 60 "$zorv" docgen . --out-dir O --no-builtins --cache-dir C --json "$@" |
    python3 -c 'import json, sys; s = json.load(sys.stdin)["cache_stats"]; print(s["hits"], s["misses"])'
}
# The entry name of a file in the given mode.
entry() {
  python3 - "$1" "$2" <<'PY'
import hashlib, sys
path, mode = sys.argv[1], sys.argv[2]
material = b"\0".join([b"docgen-cache/v1", b"zorv", f"zorv:2026-05-19:{mode}".encode(), path.encode(),
                       open(path, "rb").read()])
print(f"C/{hashlib.sha256(material).hexdigest()}.json")
PY
}

check "no cache directory without --cache-dir" \
  test "$("$zorv" docgen . --out-dir O --no-builtins --json | python3 -c 'import json, sys; print(json.load(sys.stdin)["cache_stats"])')" == "{'hits': 0, 'misses': 0}"
check "nothing is created without --cache-dir" test ! -e C

check "a first run misses every file" test "$(run_cached)" == "0 2"
a_entry=$(entry src/a.zorv regex-only)
b_entry=$(entry b.zorv regex-only)
check "entries are named by their key" test -f "$a_entry" -a -f "$b_entry"
check "an entry is one compact line" python3 - "$a_entry" <<'PY'
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
entry = json.loads(text)
assert text == json.dumps(entry, separators=(",", ":"), ensure_ascii=False), text
assert list(entry) == ["schema_version", "adapter_version", "language", "relative_path", "symbols"]
assert entry["adapter_version"] == "zorv:2026-05-19:regex-only" and entry["relative_path"] == "src/a.zorv"
assert [s["qualified_name"] for s in entry["symbols"]] == ["a"] and entry["symbols"][0]["docs"]["lines"] == ["A."]
PY
cp O/docgen.json first.json
check "an unchanged second run hits every file" test "$(run_cached)" == "2 0"
check "the cached run documents the same" cmp -s first.json O/docgen.json

printf '/// A, edited.\nexport func a() {\n}\n' >src/a.zorv
check "an edited file misses alone" test "$(run_cached)" == "1 1"
check "the old entry stays" test -f "$a_entry"
a_entry=$(entry src/a.zorv regex-only)

# Entries that do not fit are quiet misses and are written again.
printf '{"schema_version":' >"$a_entry"
python3 - "$b_entry" <<'PY'
import json, sys
entry = json.load(open(sys.argv[1], encoding="utf-8"))
entry["relative_path"] = "B.zorv"
open(sys.argv[1], "w", encoding="utf-8").write(json.dumps(entry))
PY
check "a truncated entry and a mismatched one are misses" test "$(run_cached)" == "0 2"
check "both are written whole again" python3 - "$a_entry" "$b_entry" <<'PY'
import json, sys
assert [json.load(open(p, encoding="utf-8"))["relative_path"] for p in sys.argv[1:]] == ["src/a.zorv", "b.zorv"]
PY
check "the next run hits them" test "$(run_cached)" == "2 0"

check "parser-assisted extraction has entries of its own" test "$(run_cached --zorv-parser-assisted)" == "0 2"
check "its entries are named by the other mode" test -f "$(entry b.zorv zorv-parser-assisted)"

# A link planted at an entry name is replaced, its target left alone.
rm -rf C
mkdir C
printf 'keep' >"$scratch/target"
ln -s "$scratch/target" "$b_entry"
ln -s /dev/zero "$a_entry"
check "planted links are misses, not followed" test "$(run_cached)" == "0 2"
check "the link target is untouched" test "$(cat "$scratch/target")" == keep
check "the entries are regular files now" test -f "$b_entry" -a ! -L "$b_entry" -a -f "$a_entry" -a ! -L "$a_entry"

# An entry that cannot be read ends the run before any output is written.
rm -rf C O
mkdir -p "$a_entry"
"$zorv" docgen . --out-dir O --no-builtins --cache-dir C >out 2>err
status=$?
check "an unreadable entry exits 4 (got $status)" test "$status" == 4
check "an unreadable entry is named: $(cat err)" \
  test "$(cat err)" == "failed to read docgen cache entry '$a_entry': Is a directory (os error 21)"
check "no output is written after an unreadable entry" test ! -e O -a ! -s out

finish
