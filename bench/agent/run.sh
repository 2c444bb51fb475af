#!/usr/bin/env bash
# Agent tooling, best of RUNS (default 3) wall times beside a yardstick:
#   doctor: `zorv doctor agent --json` on a fixture project of 20,000 files
#           beside GNU `grep -rlE` of the scan's five assignment prefixes.
#           Goal: zorv/grep <= 1.5.
#   auth:   `zorv agent auth status openai` against a scratch keyring
#           (tests/peers/with_keyring.sh) beside `secret-tool lookup` of the
#           same entry, 20 calls per timed sample. Goal: zorv/secret-tool <= 1.5.
#   inspect: `zorv agent inspect --json` on the fixture project beside
#           `zorv run` of an empty script, 20 calls per timed sample.
#           Goal: inspect/run <= 1.3.
#
# Environment: ZORV (binary; default build/zorv), RUNS (default 3).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
zorv=${ZORV:-$repo/build/zorv}
runs=${RUNS:-3}
. "$repo/bench/lib.sh"
[[ -x $zorv ]] || die "no zorv binary at $zorv (build it, or set ZORV)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 200 folders of 100 small text files, a few of them holding assignments.
bench_doctor() {
  . "$repo/tests/cli/agent/project_fixture.sh"
  local project=$work/doctor
  make_agent_fixture "$project"
  python3 - "$project/tree" <<'PY'
import os, sys
root = sys.argv[1]
line = "setting_%d = value of a plain configuration line\n"
for d in range(200):
    folder = os.path.join(root, "part%03d" % (d // 20), "dir%03d" % d)
    os.makedirs(folder)
    for f in range(100):
        body = "".join(line % i for i in range(12))
        if (d * 100 + f) % 997 == 0:
            body += "MCP_TOKEN=planted\n"
        open(os.path.join(folder, "file%03d.env" % f), "w").write(body)
PY
  cd "$project"
  local zorv_ms grep_ms
  # The planted values fail the report, so the doctor exits with 1.
  zorv_ms=$(best_ms "$work/doctor.zorv" bash -c '"$@"; (($? == 1))' _ "$zorv" doctor agent --json)
  # grep answers 1 when nothing matches; the tree always holds matches.
  grep_ms=$(best_ms "$work/doctor.grep" grep -rlE '^(OPENAI_API_KEY|ANTHROPIC_API_KEY|LUMBREL_TOKEN|MCP_TOKEN|BEARER_TOKEN)=' .)
  cd - >/dev/null
  echo "doctor agent (20,000 files): zorv ${zorv_ms} ms, grep ${grep_ms} ms, zorv/grep $(ratio "$zorv_ms" "$grep_ms") (goal <= 1.5)"
}

# Inside the keyring's session: one stored entry, read both ways.
bench_auth_inside() {
  printf 'sk-bench' | secret-tool store --label=bench service ai.zorv.agent username OPENAI_API_KEY
  local status=(env -u OPENAI_API_KEY ZORV_AGENT_TEST_CREDENTIAL_STORE= "$zorv" agent auth status openai)
  [[ $("${status[@]}") == *"via OS credential store." ]] || die "auth status did not find the keyring entry"
  twenty() { for ((i = 0; i < 20; i++)); do "$@" >/dev/null || return 1; done; }
  local zorv_ms tool_ms
  zorv_ms=$(best_ms "$work/auth.zorv" twenty "${status[@]}")
  tool_ms=$(best_ms "$work/auth.tool" twenty secret-tool lookup service ai.zorv.agent username OPENAI_API_KEY)
  echo "auth status (keyring, 20 calls): zorv ${zorv_ms} ms, secret-tool ${tool_ms} ms, zorv/secret-tool $(ratio "$zorv_ms" "$tool_ms") (goal <= 1.5)"
}

bench_auth() {
  if ! command -v gnome-keyring-daemon >/dev/null || ! command -v secret-tool >/dev/null; then
    echo "auth status: skipped (gnome-keyring or secret-tool not installed)"
    return
  fi
  bash "$repo/tests/peers/with_keyring.sh" bash "${BASH_SOURCE[0]}" auth-inside
}

bench_inspect() {
  . "$repo/tests/cli/agent/project_fixture.sh"
  local project=$work/inspect
  make_agent_fixture "$project"
  : >"$work/empty.zorv"
  twenty() { for ((i = 0; i < 20; i++)); do "$@" >/dev/null || return 1; done; }
  local inspect_ms run_ms
  inspect_ms=$(cd "$project" && best_ms "$work/inspect.zorv" twenty "$zorv" agent inspect --json)
  run_ms=$(best_ms "$work/inspect.run" twenty "$zorv" run "$work/empty.zorv")
  echo "agent inspect (fixture, 20 calls): zorv ${inspect_ms} ms, empty run ${run_ms} ms, inspect/run $(ratio "$inspect_ms" "$run_ms") (goal <= 1.3)"
}

if [[ ${1:-} == auth-inside ]]; then
  bench_auth_inside
  exit
fi
bench_doctor
bench_auth
bench_inspect
