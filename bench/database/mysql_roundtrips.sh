#!/usr/bin/env bash
# 10,000 parameterised round trips (SELECT ? + 1) on one MySQL connection
# through `zorv run`, beside PyMySQL doing the same on the same server, in
# one run: best of RUNS wall times (start-up included) with the ratio, then
# the loop alone as each program times it. Goal: within 1.2x of PyMySQL.
#
# Environment: ZORV (binary; default build/zorv), RUNS (timed runs, default
# 3), COUNT (round trips, default 10000), ZORV_DB_PEERS (a folder with
# mariadb.url; without it a scratch server is started and stopped here).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
count=${COUNT:-10000}
zorv=${ZORV:-$repo/build/zorv}
source "$here/../lib.sh"
require_python
# PyMySQL may live with the system's interpreter only.
"$python" -c 'import pymysql' 2>/dev/null || python=/usr/bin/python3
"$python" -c 'import pymysql' 2>/dev/null || die "python3-pymysql is required"

work=$(mktemp -d)
peers=${ZORV_DB_PEERS:-}
cleanup() {
    if [[ -z ${ZORV_DB_PEERS:-} ]]; then bash "$repo/tests/peers/run_database.sh" stop mariadb "$peers" || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
if [[ -z $peers ]]; then
    peers=$work/peers
    bash "$repo/tests/peers/run_database.sh" start mariadb "$peers"
fi
[[ -f $peers/mariadb.url ]] || die "no MariaDB server here ($peers/mariadb.missing)"
url=$(cat "$peers/mariadb.url")

cat >"$work/roundtrips.zorv" <<ZORV
let db = db_connect("mysql", "$url")
let start = time_us()
mut total = 0
for i in range($count) { total = total + db_query(db, "SELECT ? + 1 AS v", [i])[0]["v"] }
let loop_ms = (time_us() - start) / 1000
print(total)
eprint(loop_ms)
ZORV
cat >"$work/roundtrips.py" <<PY
import sys, time, urllib.parse
import pymysql
u = urllib.parse.urlsplit("$url")
db = pymysql.connect(user=u.username, password=u.password, host=u.hostname, port=u.port, database=u.path[1:])
cursor = db.cursor()
start = time.perf_counter()
total = 0
for i in range($count):
    cursor.execute("SELECT %s + 1 AS v", (i,))
    total += cursor.fetchall()[0][0]
loop_ms = (time.perf_counter() - start) * 1000
print(total)
print(int(loop_ms), file=sys.stderr)
PY

# The loop alone, best of the runs, from what each program wrote to stderr.
loop_best() {
    local best=
    for ((r = 0; r < runs; r++)); do
        local ms
        ms=$("$@" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%d", $1 }')
        if [[ -z $best || $ms -lt $best ]]; then best=$ms; fi
    done
    echo "$best"
}

z=$(best_ms "$work/z" "$zorv" run "$work/roundtrips.zorv")
p=$(best_ms "$work/p" "$python" "$work/roundtrips.py")
if [[ $(cat "$work/z") != $(cat "$work/p") ]]; then
    echo "zorv printed '$(cat "$work/z")', python '$(cat "$work/p")'" >&2
fi
zl=$(loop_best "$zorv" run "$work/roundtrips.zorv")
pl=$(loop_best "$python" "$work/roundtrips.py")
printf '%-28s %10s %12s %8s\n' benchmark "zorv ms" "pymysql ms" ratio
printf '%-28s %10s %12s %8s\n' "$count round trips" "$z" "$p" "$(ratio "$z" "$p")"
printf '%-28s %10s %12s %8s\n' "  loop alone" "$zl" "$pl" "$(ratio "$zl" "$pl")"
