#!/usr/bin/env bash
# The end-of-run rollback against the scratch servers, on both runtimes: a
# script that ends inside its transaction leaves a ROLLBACK in its own
# session of the server log and no row behind; one that ends in an
# uncaught error, or that closed its handle, sends none.
#
#   rollback.sh ZORV_BINARY SERVER...   (postgres, mariadb; ZORV_DB_PEERS
#                                       names the servers' files)
set -uo pipefail

zorv=$1
shift
peers=${ZORV_DB_PEERS:-}
[[ -n $peers && -d $peers ]] || exit 77
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
servers_run=0

# Runs a script text through zorv in the scratch folder; the status is
# zorv's, stdout goes to $scratch/out.
run_script() {
  local text=$1
  shift
  printf '%s\n' "$text" >"$scratch/script.zorv"
  (cd "$scratch" && "$zorv" "$@" script.zorv </dev/null >"$scratch/out" 2>"$scratch/err")
}

# 0 when the session that inserted into the marker table sent ROLLBACK
# after that insert, 1 when it did not, 2 when no such insert is logged.
# A session is a PostgreSQL backend's [pid] or a MariaDB thread id.
session_rolled_back() {
  local server=$1 log=$2 marker=$3
  LC_ALL=C awk -v server="$server" -v marker="INSERT INTO $marker " '
    {
      line = $0; id = ""
      if (server == "postgres") {
        if (match(line, /\[[0-9]+\]/)) id = substr(line, RSTART, RLENGTH)
      } else {
        sub(/^[0-9]+ +[0-9:]+/, "", line)
        split(line, field, " ")
        id = field[1]
      }
      if (session == "") {
        if (index($0, marker)) session = id
        next
      }
      if (id == session && $0 ~ /ROLLBACK[ \t]*$/) rolled = 1
    }
    END { exit session == "" ? 2 : (rolled ? 0 : 1) }
  ' "$log"
}

fail() {
  echo "FAIL $*"
  [[ -s $scratch/err ]] && sed 's/^/  stderr: /' "$scratch/err"
  failures=$((failures + 1))
}

# One script ending: how the script ends, zorv's status, whether the
# session's log shows ROLLBACK (0 yes, 1 no).
check_ending() {
  local server=$1 type=$2 conn=$3 log=$4 runtime=$5 ending=$6 status=$7 rollback=$8
  local label="$server ${runtime:-vm} $ending"
  local runtime_name=${runtime#--}
  local table="zrb_${server}_${runtime_name:-vm}_${ending}_$$"
  local connect="let db = db_connect(\"$type\", \"$conn\")"
  run_script "$connect
db_execute(db, \"CREATE TABLE $table (v INTEGER)\")" run || { fail "$label: create table"; return; }
  local tail=""
  case $ending in
    left_open) tail='print("done")' ;;
    thrown) tail='throw("x")' ;;
    closed) tail='db_close(db)' ;;
  esac
  run_script "$connect
db_begin(db)
db_execute(db, \"INSERT INTO $table VALUES (1)\")
$tail" run $runtime
  local got=$?
  [[ $got == "$status" ]] || fail "$label: exit status $got, expected $status"
  session_rolled_back "$server" "$log" "$table"
  got=$?
  [[ $got == "$rollback" ]] || fail "$label: rollback check $got, expected $rollback (0 sent, 1 none, 2 no insert logged)"
  run_script "$connect
print(len(db_query(db, \"SELECT v FROM $table\")))
db_execute(db, \"DROP TABLE $table\")" run
  [[ $(cat "$scratch/out") == 0 ]] || fail "$label: rows left: $(cat "$scratch/out")"
}

check_server() {
  local server=$1 type=$2 conn_file=$3
  [[ -f $peers/$server.missing || ! -f $peers/$conn_file ]] && return
  servers_run=$((servers_run + 1))
  local conn
  conn=$(tr -d '\n' <"$peers/$conn_file")
  for runtime in --interpreter ""; do
    check_ending "$server" "$type" "$conn" "$peers/$server.log" "$runtime" left_open 0 0
    check_ending "$server" "$type" "$conn" "$peers/$server.log" "$runtime" thrown 4 1
    check_ending "$server" "$type" "$conn" "$peers/$server.log" "$runtime" closed 0 1
  done
}

for server in "$@"; do
  case $server in
    postgres) check_server postgres postgres postgres.conn ;;
    mariadb) check_server mariadb mysql mariadb.url ;;
  esac
done
((servers_run > 0)) || exit 77
((failures == 0))
