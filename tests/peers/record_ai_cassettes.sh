#!/usr/bin/env bash
# Re-records the committed AI cassettes (tests/cli/ai/cassettes/<scenario>/)
# by running tests/cli/ai/committed_cassettes.zorv in record mode against
# the HTTP peer on the fixed endpoint 127.0.0.1:18080, inside a network
# namespace of its own so nothing else answers there and nothing leaves.
#
#   record_ai_cassettes.sh ZORV_BINARY
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [[ ${1:-} != --inside ]]; then
  [[ $# == 1 ]] || { echo "usage: record_ai_cassettes.sh ZORV_BINARY" >&2; exit 2; }
  zorv=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  exec unshare --net bash "${BASH_SOURCE[0]}" --inside "$zorv"
fi
zorv=$2
cases=$here/../cli/ai
python=/usr/bin/python3
[[ -x $python ]] || python=python3

ip link set lo up
scratch=$(mktemp -d)
"$python" "$here/http_peer.py" --host 127.0.0.1 --port 18080 --port-file "$scratch/port" \
  --save-dir "$scratch/saved" >"$scratch/log" 2>&1 &
peer=$!
trap 'kill $peer 2>/dev/null || true; rm -rf "$scratch"' EXIT
for _ in $(seq 100); do
  [[ -s $scratch/port ]] && break
  sleep 0.1
done
[[ -s $scratch/port ]] || { cat "$scratch/log" >&2; exit 1; }

for scenario in redacted rate_limited stream tool_loop decode_error; do
  rm -rf "$cases/cassettes/$scenario"
  mkdir -p "$cases/cassettes/$scenario"
done
(cd "$cases" && AI_CASSETTE_CASE_MODE=record "$zorv" run committed_cassettes.zorv)
