#!/usr/bin/env bash
# `agent run hi` on the run fixture (no integrations, fixture mode), best of
# RUNS (default 3) wall times of 20 calls per sample, beside:
#   direct: the same child started by hand,
#           `zorv run --untrusted --allow-fs-read --allow-clock src/main.zorv -- hi`.
#           Goal: agent/direct <= 1.3.
#   python: a python3 wrapper doing the same spawn, capture and trim with
#           subprocess.run. Goal: agent/python <= 1.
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
mkdir -p "$project/vantry_packages/tesselkit/src/agents"
echo 'println("runner")' >"$project/vantry_packages/tesselkit/src/agents/runner.zorv"
echo 'println(to_json(args()))' >"$project/src/main.zorv"
cat >"$work/wrapper.py" <<'PY'
import subprocess, sys
zorv, root = sys.argv[1], sys.argv[2]
ran = subprocess.run([zorv, "run", "--untrusted", "--allow-fs-read", "--allow-clock", "src/main.zorv", "--", "hi"],
                     cwd=root, stdin=subprocess.DEVNULL, capture_output=True,
                     env=dict(__import__("os").environ, ZORV_MODULE_PATH=root + "/vantry_packages/tesselkit"))
if ran.returncode != 0:
    sys.exit(ran.stderr.decode("utf-8", "replace").strip())
print(ran.stdout.decode("utf-8", "replace").strip())
PY

twenty() { for ((i = 0; i < 20; i++)); do "$@" >/dev/null || return 1; done; }
cd "$project"
agent_ms=$(best_ms "$work/agent" twenty "$zorv" agent run hi)
direct_ms=$(best_ms "$work/direct" twenty "$zorv" run --untrusted --allow-fs-read --allow-clock src/main.zorv -- hi)
python_ms=$(best_ms "$work/python" twenty "$python" "$work/wrapper.py" "$zorv" "$project")
[[ $("$zorv" agent run hi) == '["hi"]' && $("$python" "$work/wrapper.py" "$zorv" "$project") == '["hi"]' ]] ||
  die "agent run and the wrapper disagree"
echo "agent run hi (20 calls): zorv ${agent_ms} ms, direct child ${direct_ms} ms, agent/direct $(ratio "$agent_ms" "$direct_ms") (goal <= 1.3)"
echo "agent run hi (20 calls): zorv ${agent_ms} ms, python wrapper ${python_ms} ms, agent/python $(ratio "$agent_ms" "$python_ms") (goal <= 1)"
