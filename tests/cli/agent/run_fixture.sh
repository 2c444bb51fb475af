# Sourced by the run_*.sh tables (after zorv=$1): the run fixture F (the
# healthy fixture plus a Tesselkit runner and an entrypoint printing its
# script arguments), a scratch folder and the row runner.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/project_fixture.sh"
zorv=$(realpath "$zorv")
scratch=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home"
store=$scratch/store.json
failed=0

# make_run_fixture DIR: F in DIR.
make_run_fixture() {
  local dir=$1
  make_agent_fixture "$dir"
  mkdir -p "$dir/vantry_packages/tesselkit/src/agents"
  echo 'println("runner")' >"$dir/vantry_packages/tesselkit/src/agents/runner.zorv"
  echo 'println(to_json(args()))' >"$dir/src/main.zorv"
}

# set_capabilities DIR JSON: the manifest's runtime.capabilities.
set_capabilities() {
  local file=$1/agent.project.json
  /usr/bin/python3 - "$file" "$2" <<'P'
import json, sys
path, caps = sys.argv[1], json.loads(sys.argv[2])
m = json.load(open(path))
m["runtime"]["capabilities"] = caps
open(path, "w").write(json.dumps(m, indent=2) + "\n")
P
}

# run_row NAME DIR EXPECTED [NAME=VALUE...] -- ARGS...: `zorv agent run
# ARGS` in DIR (or $row_cwd) with a clean environment and the test store;
# EXPECTED holds "out:" lines, "err:" lines and "exit N", with {root} for
# DIR and {zorv} for the binary.
run_row() {
  local name=$1 dir=$2 expected=$3
  shift 3
  local envs=()
  while [[ $1 != -- ]]; do envs+=("$1"); shift; done
  shift
  local actual
  actual=$(cd "${row_cwd:-$dir}" && env -i PATH=/usr/bin:/bin HOME="$scratch/home" NO_COLOR=1 \
    ZORV_AGENT_TEST_CREDENTIAL_STORE="$store" "${envs[@]}" "$zorv" agent run "$@" \
    </dev/null >"$scratch/out" 2>"$scratch/err"; status=$?
    sed 's/^/out:/' "$scratch/out"; sed 's/^/err:/' "$scratch/err"; echo "exit $status")
  expected=${expected//\{root\}/$dir}
  expected=${expected//\{zorv\}/$zorv}
  if [[ $actual != "$expected" ]]; then
    printf 'row %s:\n--- expected\n%s\n--- actual\n%s\n' "$name" "$expected" "$actual"
    failed=1
  fi
}
