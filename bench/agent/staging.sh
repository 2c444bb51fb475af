#!/usr/bin/env bash
# Tesselkit staging of `agent run --quillbay`: a package of 5,000 files
# (50 MB) in 50 folders, best of RUNS (default 3) wall times, beside
# `cp -a` of the same tree. Both sides replace an earlier copy: the agent
# run removes its managed copy, the yardstick `rm -rf`s it first. The
# stand-in Quillbay only prints a receipt, so the agent side also holds the
# two git calls and the child starts. Goal: agent/cp <= 1.5.
#
# Environment: ZORV (binary; default build/zorv), RUNS (default 3).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
zorv=${ZORV:-$repo/build/zorv}
runs=${RUNS:-3}
. "$repo/bench/lib.sh"
require_python
zorv=$(realpath "$zorv")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$repo/tests/cli/agent/project_fixture.sh"
project=$work/F
make_agent_fixture "$project"
tk=$project/vantry_packages/tesselkit
mkdir -p "$tk/src/agents" "$project/vantry_packages/quillbay/bin"
echo 'println("runner")' >"$tk/src/agents/runner.zorv"
"$python" - "$tk" <<'PY'
import os, sys
root = sys.argv[1]
block = os.urandom(10_000)
for d in range(50):
    folder = os.path.join(root, "lib", "part%02d" % d)
    os.makedirs(folder)
    for f in range(100):
        with open(os.path.join(folder, "file%03d.zorv" % f), "wb") as out:
            out.write(block)
PY
echo '{"version": 1, "command": ["zorv", "x"], "filesystem": {"read_only_root": true}, "network": {"mode": "none"}}' \
  >"$project/config/quillbay.json"
"$python" - "$project/agent.project.json" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
m["runtime"]["quillbay"] = "config/quillbay.json"
open(sys.argv[1], "w").write(json.dumps(m, indent=2) + "\n")
PY
cat >"$project/vantry_packages/quillbay/bin/quillbay" <<'SH'
#!/bin/sh
printf '{"receipt_path": "%s/r.json"}\n' "$5"
SH
chmod +x "$project/vantry_packages/quillbay/bin/quillbay"
printf 'vantry_packages/\n.zorv-agent/\n.quillbay/\nquillbay-image/tesselkit/\n' >"$project/.gitignore"
git -C "$project" add -A
git -C "$project" -c user.name=bench -c user.email=bench@localhost commit --quiet -m bench

cd "$project"
"$zorv" agent run --quillbay hi >/dev/null || die "agent run --quillbay failed"
agent_ms=$(best_ms "$work/agent" "$zorv" agent run --quillbay hi)
cp_ms=$(best_ms "$work/cp" bash -c 'rm -rf "$2" && cp -a "$1" "$2"' _ "$tk" "$work/copy")
[[ $(diff -r "$tk" quillbay-image/tesselkit) == "Only in quillbay-image/tesselkit: .zorv-agent-managed" ]] ||
  die "the staged copy differs from the package"
echo "Tesselkit staging (5,000 files, 50 MB): zorv ${agent_ms} ms, cp -a ${cp_ms} ms, agent/cp $(ratio "$agent_ms" "$cp_ms") (goal <= 1.5)"
