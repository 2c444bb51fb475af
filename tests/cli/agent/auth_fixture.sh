# Sourced by the auth_*.sh tables (after zorv=$1): a scratch folder, the
# row runner and file checks. Each row runs `zorv agent auth ARGS...` in a
# clean environment (no session bus, so the OS store is never reached by
# accident), with the test store at $store unless the row's environment
# says otherwise, standard input from $row_stdin (default /dev/null) and
# the working directory $row_dir (default the scratch folder). Output is
# compared with $scratch replaced by ROOT.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
scratch=$(cd "$scratch" && pwd -P)
mkdir -p "$scratch/home"
store=$scratch/store.json
failed=0

# auth_row STATUS STDOUT STDERR [NAME=VALUE...] -- ARGS...
auth_row() {
  local status=$1 want_out=$2 want_err=$3
  shift 3
  local envs=()
  while [[ $1 != -- ]]; do envs+=("$1"); shift; done
  shift
  (cd "${row_dir:-$scratch}" && env -i PATH=/usr/bin:/bin HOME="$scratch/home" NO_COLOR=1 \
    ZORV_AGENT_TEST_CREDENTIAL_STORE="$store" "${envs[@]}" "$zorv" agent auth "$@" \
    <"${row_stdin:-/dev/null}" >"$scratch/stdout" 2>"$scratch/stderr")
  local actual=$? out err
  out=$(sed "s|$scratch|ROOT|g" "$scratch/stdout")
  err=$(sed "s|$scratch|ROOT|g" "$scratch/stderr")
  if [[ $actual != "$status" || $out != "$want_out" || $err != "$want_err" ]]; then
    echo "agent auth $* (${envs[*]}): status $actual (expected $status)"
    diff <(printf '%s\n' "$want_out") <(printf '%s\n' "$out") | sed 's/^/  stdout /'
    diff <(printf '%s\n' "$want_err") <(printf '%s\n' "$err") | sed 's/^/  stderr /'
    failed=1
  fi
}

# expect_file PATH CONTENT (printf format) [MODE]
expect_file() {
  local path=$1 content=$2 mode=${3:-}
  if ! cmp -s "$path" <(printf "$content"); then
    echo "$path: content differs from the expected:"
    diff <(printf "$content") "$path" | sed 's/^/  /'
    failed=1
  fi
  if [[ -n $mode && $(stat -c %a "$path") != "$mode" ]]; then
    echo "$path: mode $(stat -c %a "$path"), expected $mode"
    failed=1
  fi
}

# expect_absent PATH: nothing (not even a staging file) is left there.
expect_absent() {
  if [[ -e $1 || -L $1 ]]; then
    echo "$1 should not exist"
    failed=1
  fi
}

# expect_no_staging DIR: no staging file of any process was left in DIR.
expect_no_staging() {
  local left
  left=$(find "$1" -maxdepth 1 -name '.zorv-credential-*.tmp' | head -n 1)
  if [[ -n $left ]]; then
    echo "a staging file was left behind: $left"
    failed=1
  fi
}

# A minimal agent project (the auth command only needs its root).
make_auth_project() {
  mkdir -p "$1"
  echo '{}' >"$1/agent.project.json"
  git -C "$1" init --quiet 2>/dev/null || mkdir -p "$1/.git"
}
