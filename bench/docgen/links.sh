#!/usr/bin/env bash
# `zorv docgen` checking LINKS allowlisted web links to the loopback HTTP
# peer, beside a python3 http.client loop that sends the same GETs (a
# fresh connection each, as the link checks make). Prints the best wall
# time of each and the ratio the goal is stated in: within 1.5x of python.
# The docgen run includes its own start-up and extraction.
#
# Environment: ZORV (binary; default build/zorv), RUNS (default 3),
# LINKS (default 500), KEEP=1.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
zorv=${ZORV:-$repo/build/zorv}
links=${LINKS:-500}

source "$here/../lib.sh"
require_python

work=$(mktemp -d)
stop() {
    bash "$repo/tests/peers/run_peer.sh" stop http_peer "$work/peers"
    if [[ ${KEEP:-} == 1 ]]; then echo "work: $work" >&2; else rm -rf "$work"; fi
}
trap stop EXIT
bash "$repo/tests/peers/run_peer.sh" start http_peer "$work/peers"
port=$(cat "$work/peers/http_peer.port")

# Ten links per doc comment, each its own line.
mkdir -p "$work/tree"
"$python" - "$work/tree/links.zorv" "$port" "$links" <<'PY'
import sys
path, port, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(path, "w") as out:
    for i in range(count):
        out.write(f"/// [l{i}](http://127.0.0.1:{port}/ok?n={i})\n")
        if i % 10 == 9 or i == count - 1:
            out.write(f"export func f{i}() {{\n}}\n\n")
PY
cat >"$work/loop.py" <<'PY'
import http.client, sys
port, count = int(sys.argv[1]), int(sys.argv[2])
for i in range(count):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=1.5)
    conn.request("GET", f"/ok?n={i}")
    status = conn.getresponse().status
    conn.close()
    if not 200 <= status < 300:
        sys.exit(f"status {status}")
PY

docgen() {
    "$zorv" docgen "$work/tree" --no-builtins --out-dir "$work/out" --validate-external-links \
        --external-link-allowlist 127.0.0.1 --allow-private-network-links --fail-on-broken-links >/dev/null
}
python_loop() { "$python" "$work/loop.py" "$port" "$links"; }

docgen_ms=$(best_ms "$work/docgen" docgen)
python_ms=$(best_ms "$work/python" python_loop)
printf '%-26s %10s\n' run "best ms" "docgen ($links links)" "$docgen_ms" "python3 http.client" "$python_ms"
printf 'docgen / python: %s (goal <= 1.5)\n' "$(ratio "$docgen_ms" "$python_ms")"
