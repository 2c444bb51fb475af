#!/usr/bin/env bash
# Starts or stops a scratch database server for the tests, on 127.0.0.1 and
# a free port, with its data, socket and logs in a fresh temporary folder.
#
#   run_database.sh start postgres|mariadb DIR
#   run_database.sh stop  postgres|mariadb DIR
#
# After start, DIR holds for postgres:
#   postgres.conn  "host=127.0.0.1 port=P user=zorv dbname=zorv"
#   postgres.port  the port;  postgres.ca.pem  the server's self-signed
#                  certificate (its only name is DNS:localhost)
#   postgres.log   the server log (every statement is logged)
# and for mariadb:
#   mariadb.url    "mysql://zorv:zorvpw@127.0.0.1:P/zorv"
#   mariadb.port   the port;  mariadb.log  the general query log
# When the server's programs are not installed, start writes NAME.missing
# instead and succeeds; cases then skip.
set -euo pipefail

action=$1 name=$2 dir=$3
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
state=$dir/$name.scratch

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Runs a command as the server's own account when we are root (the servers
# refuse to run as root).
as_user() {
  local user=$1
  shift
  if [[ $(id -u) -eq 0 ]]; then runuser -u "$user" -- "$@"; else "$@"; fi
}

pg_bin() {
  local found
  found=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [[ -n $found && -x $found/initdb ]] && echo "$found"
}

start_postgres() {
  local bin port scratch
  bin=$(pg_bin) || true
  if [[ -z $bin ]]; then
    touch "$dir/postgres.missing"
    return 0
  fi
  scratch=$(mktemp -d /tmp/zorv-postgres.XXXXXX)
  echo "$scratch" >"$state"
  chmod 755 "$scratch"
  local owner=postgres
  [[ $(id -u) -eq 0 ]] || owner=$(id -un)
  mkdir -p "$scratch/data" "$scratch/socket"
  if [[ $(id -u) -eq 0 ]]; then chown "$owner" "$scratch/data" "$scratch/socket"; fi
  as_user "$owner" "$bin/initdb" -A trust -U zorv -D "$scratch/data" >"$scratch/initdb.log" 2>&1
  # The certificate names only localhost, so a client that checks names
  # accepts "localhost" and refuses 127.0.0.1.
  openssl req -x509 -newkey rsa:2048 -nodes -days 3 -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost -keyout "$scratch/data/server.key" \
    -out "$scratch/data/server.crt" >/dev/null 2>&1
  chmod 600 "$scratch/data/server.key"
  if [[ $(id -u) -eq 0 ]]; then chown "$owner" "$scratch/data/server.key" "$scratch/data/server.crt"; fi
  cp "$scratch/data/server.crt" "$dir/postgres.ca.pem"
  port=$(free_port)
  cat >>"$scratch/data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$scratch/socket'
ssl = on
ssl_cert_file = 'server.crt'
ssl_key_file = 'server.key'
log_statement = 'all'
fsync = off
EOF
  touch "$scratch/server.log"
  if [[ $(id -u) -eq 0 ]]; then chown "$owner" "$scratch/server.log"; fi
  as_user "$owner" "$bin/pg_ctl" -D "$scratch/data" -l "$scratch/server.log" -w -t 60 start >/dev/null
  ln -sf "$scratch/server.log" "$dir/postgres.log"
  echo "$port" >"$dir/postgres.port"
  echo "host=127.0.0.1 port=$port user=zorv dbname=zorv" >"$dir/postgres.conn"
  as_user "$owner" "$bin/createdb" -h "$scratch/socket" -p "$port" -U zorv zorv
}

stop_postgres() {
  [[ -f $state ]] || return 0
  local scratch bin owner=postgres
  scratch=$(cat "$state")
  bin=$(pg_bin) || true
  [[ $(id -u) -eq 0 ]] || owner=$(id -un)
  if [[ -n $bin && -d $scratch/data ]]; then
    as_user "$owner" "$bin/pg_ctl" -D "$scratch/data" -m immediate stop >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch" "$state" "$dir/postgres.conn" "$dir/postgres.port" "$dir/postgres.log" "$dir/postgres.ca.pem"
}

start_mariadb() {
  local port scratch owner=mysql
  if [[ ! -x /usr/sbin/mariadbd ]] || ! command -v mariadb-install-db >/dev/null; then
    touch "$dir/mariadb.missing"
    return 0
  fi
  [[ $(id -u) -eq 0 ]] || owner=$(id -un)
  scratch=$(mktemp -d /tmp/zorv-mariadb.XXXXXX)
  echo "$scratch" >"$state"
  chmod 755 "$scratch"
  mkdir -p "$scratch/data"
  if [[ $(id -u) -eq 0 ]]; then chown "$owner" "$scratch/data"; fi
  mariadb-install-db --no-defaults --user="$owner" --datadir="$scratch/data" \
    --auth-root-authentication-method=socket >"$scratch/install.log" 2>&1
  port=$(free_port)
  touch "$scratch/general.log"
  if [[ $(id -u) -eq 0 ]]; then chown "$owner" "$scratch/general.log" "$scratch"; fi
  setsid /usr/sbin/mariadbd --no-defaults --user="$owner" --datadir="$scratch/data" \
    --socket="$scratch/mariadb.sock" --port="$port" --bind-address=127.0.0.1 \
    --pid-file="$scratch/mariadb.pid" --general-log=1 --general-log-file="$scratch/general.log" \
    --skip-name-resolve --innodb-flush-log-at-trx-commit=0 \
    </dev/null >"$scratch/server.log" 2>&1 &
  echo $! >"$scratch/launcher.pid"
  for _ in $(seq 300); do
    [[ -S $scratch/mariadb.sock ]] && break
    sleep 0.1
  done
  if [[ ! -S $scratch/mariadb.sock ]]; then
    echo "mariadb did not start" >&2
    cat "$scratch/server.log" >&2
    return 1
  fi
  mariadb --no-defaults -S "$scratch/mariadb.sock" -u root <<'EOF'
CREATE DATABASE zorv;
CREATE USER 'zorv'@'127.0.0.1' IDENTIFIED BY 'zorvpw';
CREATE USER 'zorv'@'localhost' IDENTIFIED BY 'zorvpw';
GRANT ALL ON zorv.* TO 'zorv'@'127.0.0.1';
GRANT ALL ON zorv.* TO 'zorv'@'localhost';
EOF
  ln -sf "$scratch/general.log" "$dir/mariadb.log"
  echo "$port" >"$dir/mariadb.port"
  echo "mysql://zorv:zorvpw@127.0.0.1:$port/zorv" >"$dir/mariadb.url"
}

stop_mariadb() {
  [[ -f $state ]] || return 0
  local scratch pid
  scratch=$(cat "$state")
  for file in "$scratch/mariadb.pid" "$scratch/launcher.pid"; do
    if [[ -f $file ]]; then
      pid=$(cat "$file")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      kill -9 "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$scratch" "$state" "$dir/mariadb.url" "$dir/mariadb.port" "$dir/mariadb.log"
}

case $action/$name in
  start/postgres) stop_postgres; rm -f "$dir/postgres.missing"; start_postgres ;;
  stop/postgres) stop_postgres ;;
  start/mariadb) stop_mariadb; rm -f "$dir/mariadb.missing"; start_mariadb ;;
  stop/mariadb) stop_mariadb ;;
  *)
    echo "usage: run_database.sh start|stop postgres|mariadb DIR" >&2
    exit 2
    ;;
esac
