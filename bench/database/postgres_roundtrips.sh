#!/usr/bin/env bash
# 10,000 parameterised round trips to one PostgreSQL server through
# `zorv run` beside python3-psycopg2, best of RUNS, with the ratio. Uses the
# servers named by ZORV_DB_PEERS, or starts a scratch PostgreSQL for the run.
#
# Environment: ZORV (binary; default build/zorv), ZORV_FLAGS (run flags),
# RUNS (timed runs, default 3), ZORV_DB_PEERS (a folder as
# tests/peers/run_database.sh writes it).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
zorv=${ZORV:-$repo/build/zorv}
read -r -a zorv_flags <<<"${ZORV_FLAGS:-}"

source "$here/../lib.sh"
require_python
# The distribution's python3-psycopg2 belongs to the system interpreter.
if ! "$python" -c 'import psycopg2' 2>/dev/null; then
    python=/usr/bin/python3
    "$python" -c 'import psycopg2' 2>/dev/null || die "python3-psycopg2 is required"
fi

work=$(mktemp -d)
stop_server() {
    if [[ -z ${ZORV_DB_PEERS_GIVEN:-} ]]; then bash "$repo/tests/peers/run_database.sh" stop postgres "$work/peers" >/dev/null || true; fi
    rm -rf "$work"
}
trap stop_server EXIT
if [[ -n ${ZORV_DB_PEERS:-} ]]; then
    ZORV_DB_PEERS_GIVEN=1
else
    bash "$repo/tests/peers/run_database.sh" start postgres "$work/peers" >/dev/null
    export ZORV_DB_PEERS=$work/peers
fi
[[ -f $ZORV_DB_PEERS/postgres.conn ]] || die "no PostgreSQL server (see $ZORV_DB_PEERS)"

printf '%-22s %10s %10s %9s\n' benchmark "zorv ms" "python ms" zorv/py
z=$(best_ms "$work/z" "$zorv" run "${zorv_flags[@]}" "$here/postgres_roundtrips.zorv")
p=$(best_ms "$work/p" "$python" "$here/postgres_roundtrips.py")
if ! cmp -s "$work/z" "$work/p"; then
    echo "zorv printed '$(tr '\n' ' ' <"$work/z")', python '$(tr '\n' ' ' <"$work/p")'" >&2
fi
printf '%-22s %10s %10s %9s\n' postgres_roundtrips "$z" "$p" "$(ratio "$z" "$p")"
