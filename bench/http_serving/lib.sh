# Shared by the HTTP serving benchmarks: free ports, waiting for a server,
# and the best of `runs` wrk runs in requests per second.

die() { echo "$(basename "$0"): $*" >&2; exit 1; }

command -v wrk >/dev/null || die "wrk is required (apt-get install wrk)"
command -v python3 >/dev/null || die "python3 is required"

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# Waits until something accepts on the port, or fails after five seconds.
wait_port() {
    python3 - "$1" <<'PY' || die "nothing listens on port $1"
import socket, sys, time
for _ in range(100):
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=0.2).close()
        sys.exit(0)
    except OSError:
        time.sleep(0.05)
sys.exit(1)
PY
}

# Best requests per second of `runs` runs of wrk on the URL; a run with
# non-2xx answers or socket errors is reported on standard error.
best_rps() {
    local url=$1 best=0
    for ((r = 0; r < runs; r++)); do
        local out
        out=$(wrk -t2 -c32 -d"${duration}" "$url" 2>&1) || die "wrk failed on $url"
        if grep -qE 'Non-2xx|Socket errors' <<<"$out"; then
            grep -E 'Non-2xx|Socket errors' <<<"$out" | sed "s|^|$url: |" >&2
        fi
        local rps
        rps=$(awk '/^Requests\/sec:/ { print $2 }' <<<"$out")
        best=$(awk -v a="$rps" -v b="$best" 'BEGIN { print (a > b) ? a : b }')
    done
    echo "$best"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b <= 0) print "-"; else printf "%.2f", a / b }'; }

# Stops a background server started by the script.
stop() { [[ -n ${1:-} ]] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null || true; }
