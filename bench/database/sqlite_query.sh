#!/usr/bin/env bash
# A 100,000-row SQLite query (four columns: integer, text, real, text)
# through `zorv run` beside CPython's sqlite3 module on the same file, both
# building one dictionary per row. Start-up is included on both sides.
#
# Environment: ZORV (binary; default build/zorv), ZORV_FLAGS (run flags),
# RUNS (timed runs, default 5).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-5}
zorv=${ZORV:-$repo/build/zorv}
read -r -a zorv_flags <<<"${ZORV_FLAGS:-}"

source "$here/../lib.sh"
require_python

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$python" - <<'PY'
import sqlite3
con = sqlite3.connect("items.db")
con.execute("CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, score REAL, note TEXT)")
con.executemany("INSERT INTO items VALUES (?, ?, ?, ?)",
                ((i, "item %06d" % i, i * 0.25, "note for row %d" % i) for i in range(1, 100001)))
con.commit()
PY

printf '%-14s %10s %10s %9s\n' benchmark "zorv ms" "python ms" zorv/py
z=$(best_ms "$work/z" "$zorv" run "${zorv_flags[@]}" "$here/sqlite_query.zorv")
p=$(best_ms "$work/p" "$python" "$here/sqlite_query.py")
if ! cmp -s "$work/z" "$work/p"; then
    echo "zorv printed '$(tr '\n' ' ' <"$work/z")', python '$(tr '\n' ' ' <"$work/p")'" >&2
fi
printf '%-14s %10s %10s %9s\n' sqlite_query "$z" "$p" "$(ratio "$z" "$p")"
