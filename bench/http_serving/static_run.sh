#!/usr/bin/env bash
# `zorv serve` on a 1 KiB file beside `python3 -m http.server` and nginx on
# the same file: wrk -t2 -c32, best of RUNS, requests per second and ratios.
#
# Environment: ZORV (binary; default build/zorv), RUNS (default 3),
# DURATION (per wrk run, default 10s).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
duration=${DURATION:-10s}
zorv=${ZORV:-$repo/build/zorv}
source "$here/lib.sh"
[[ -x $zorv ]] || die "no zorv binary at $zorv (build it, or set ZORV)"
command -v nginx >/dev/null || die "nginx is required (apt-get install nginx-light)"

work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do stop "$p"; done; rm -rf "$work"' EXIT
mkdir -p "$work/site" "$work/nginx"
head -c 1024 /dev/urandom >"$work/site/file.bin"

zport=$(free_port)
"$zorv" serve "$work/site" --port "$zport" >"$work/zorv.log" 2>&1 &
pids+=($!)
pport=$(free_port)
python3 -m http.server --bind 127.0.0.1 --directory "$work/site" "$pport" >"$work/python.log" 2>&1 &
pids+=($!)
nport=$(free_port)
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
    uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
    server { listen 127.0.0.1:$nport; root $work/site; }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' >"$work/nginx.log" 2>&1 &
pids+=($!)
wait_port "$zport"; wait_port "$pport"; wait_port "$nport"

z=$(best_rps "http://127.0.0.1:$zport/file.bin")
p=$(best_rps "http://127.0.0.1:$pport/file.bin")
n=$(best_rps "http://127.0.0.1:$nport/file.bin")
printf '%-22s %12s\n' "server" "requests/s"
printf '%-22s %12s\n' "zorv serve" "$z" "python3 -m http.server" "$p" "nginx (1 worker)" "$n"
echo "zorv/python: $(ratio "$z" "$p")x (goal >= 10)   nginx/zorv: $(ratio "$n" "$z")x (goal <= 3)"
