#!/usr/bin/env bash
# Language-server speed on the generated front-end program (about 1 MiB):
# `zorv lsp-diagnostics`, and a didChange round trip of `zorv lsp` (the
# change sent, the whole text analysed again, its diagnostics received).
#
# Environment: ZORV (binary; default build/zorv), RUNS (default 5), SEED
# (default 1), SIZE (most source bytes, default 1048576), KEEP=1 keeps the source.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-5}
zorv=${ZORV:-$repo/build/zorv}
[[ -x "$zorv" ]] || { echo "lsp.sh: no zorv binary at $zorv" >&2; exit 1; }

work=$(mktemp -d)
[[ ${KEEP:-} == 1 ]] && echo "sources kept in $work" >&2 || trap 'rm -rf "$work"' EXIT
python3 "$repo/bench/frontend/generate.py" "$work" --seed "${SEED:-1}" --size "${SIZE:-1048576}" >/dev/null
source_file=$work/bench.zorv
echo "source: $(wc -c <"$source_file") bytes, $(wc -l <"$source_file") lines"

best() { sort -n | head -n 1; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

times=()
for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$zorv" lsp-diagnostics "$source_file" >/dev/null
    times+=($(( ($(date +%s%N) - start) / 1000000 )))
done
printf 'lsp-diagnostics        best %5d ms  median %5d ms\n' \
    "$(printf '%s\n' "${times[@]}" | best)" "$(printf '%s\n' "${times[@]}" | median)"

python3 - "$zorv" "$source_file" "$runs" <<'PY'
import json, subprocess, sys, time

zorv, path, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
text = open(path, encoding="utf-8").read()
child = subprocess.Popen([zorv, "lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

def send(message):
    body = json.dumps(message).encode()
    child.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    child.stdin.flush()

def receive():
    length = None
    while True:
        line = child.stdout.readline()
        if line in (b"\r\n", b"\n"):
            break
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    return json.loads(child.stdout.read(length))

uri = "file://" + path
send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
      "params": {"textDocument": {"uri": uri, "languageId": "zorv", "version": 1, "text": text}}})
receive()
times = []
for version in range(runs):
    changed = text + "\n// edit %d\n" % version
    start = time.perf_counter()
    send({"jsonrpc": "2.0", "method": "textDocument/didChange",
          "params": {"textDocument": {"uri": uri, "version": version + 2}, "contentChanges": [{"text": changed}]}})
    published = receive()
    times.append((time.perf_counter() - start) * 1000)
    assert published["method"] == "textDocument/publishDiagnostics"
send({"jsonrpc": "2.0", "id": 1, "method": "shutdown"})
receive()
send({"jsonrpc": "2.0", "method": "exit"})
child.wait()
times.sort()
print("didChange round trip   best %5d ms  median %5d ms  (%d diagnostics)"
      % (times[0], times[(len(times) - 1) // 2], len(published["params"]["diagnostics"])))
PY
