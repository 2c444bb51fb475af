#!/usr/bin/env bash
# Which project root `agent inspect --json` works on, from where: each row
# builds a tree, starts in one of its directories and compares the root the
# report names (or the failure and exit status).
#   core_discovery.sh ZORV
set -uo pipefail
zorv=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/project_fixture.sh"
scratch=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$scratch"' EXIT
# The interpreter itself: a version manager's shim costs seconds a call.
py=$(python3 -c 'import sys; print(sys.executable)')
# One fixture, copied for every row.
make_agent_fixture "$scratch/template"
export ZORV_AGENT_TEST_CREDENTIAL_STORE=$scratch/store.json

failed=0
# row NAME BUILD START EXPECTED: BUILD runs in the row's folder {t}; START
# is the folder to run in; EXPECTED is "root PATH" or the message and
# "exit N", with {t} standing for the row's folder.
row() {
  local name=$1 build=$2 start=$3 expected=$4
  local t=$scratch/$name
  mkdir -p "$t"
  (cd "$t" && eval "$build")
  local actual
  actual=$(cd "${start//\{t\}/$t}" && "$zorv" agent inspect --json 2>"$scratch/err" |
    "$py" -c 'import json, sys; print("root", json.load(sys.stdin)["project"]["root"])' 2>/dev/null
    status=${PIPESTATUS[0]}
    if ((status != 0)); then "$py" -c 'import json, sys; r = json.load(open(sys.argv[1])); print(r["message"]); print("exit", r["exit_code"], r["status"], r["contract"])' "$scratch/err"; echo "exit $status"; fi)
  expected=${expected//\{t\}/$t}
  if [[ $actual != "$expected" ]]; then
    printf 'row %s:\n--- expected\n%s\n--- actual\n%s\n' "$name" "$expected" "$actual"
    failed=1
  fi
}

not_found="No Agent Project found; expected agent.project.json in this directory or a parent before the Git boundary."
row here 'cp -a "$scratch/template" p' '{t}/p' 'root {t}/p'
row below 'cp -a "$scratch/template" p; mkdir -p p/src/deep' '{t}/p/src/deep' 'root {t}/p'
row nested 'cp -a "$scratch/template" p; cp -a "$scratch/template" p/inner; rm -rf p/inner/.git' '{t}/p/inner/src' 'root {t}/p/inner'
row boundary 'cp -a "$scratch/template" p; mkdir -p p/repo; git -C p/repo init -q' '{t}/p/repo' \
  "$not_found"$'\n'"exit 2 error zorv-agent-error/v1"$'\n'"exit 2"
row git_file 'cp -a "$scratch/template" p; mkdir -p p/wt; echo "gitdir: /nowhere" >p/wt/.git' '{t}/p/wt' \
  "$not_found"$'\n'"exit 2 error zorv-agent-error/v1"$'\n'"exit 2"
row dangling_git_link 'cp -a "$scratch/template" p; mkdir -p p/sub; ln -s /nowhere p/sub/.git' '{t}/p/sub' 'root {t}/p'
row manifest_dir 'cp -a "$scratch/template" p; mkdir -p p/sub/agent.project.json' '{t}/p/sub' 'root {t}/p'
row manifest_link 'cp -a "$scratch/template" p; mv p/agent.project.json p/real.json; ln -s real.json p/agent.project.json' '{t}/p' 'root {t}/p'
row linked_start 'cp -a "$scratch/template" p; ln -s p alias' '{t}/alias/src' 'root {t}/p'

# A start folder removed under the command: the operating system's text.
mkdir -p "$scratch/vanish"
actual=$(cd "$scratch/vanish" && rmdir "$scratch/vanish" && "$zorv" agent inspect 2>&1; echo "exit $?")
if [[ $actual != $'No such file or directory (os error 2)\nexit 5' ]]; then
  printf 'row vanished start:\n%s\n' "$actual"
  failed=1
fi
exit $failed
