# Helpers the mcp tables source: fake generator packages and the row that
# runs `zorv mcp make` and compares what it printed.

# package DIR LABEL [STATUS]: DIR/mcp.zorv prints LABEL and its arguments
# as JSON, then exits with STATUS (0 when not given).
package() {
  mkdir -p "$1"
  printf 'print("%s " + to_json(args()))\nexit(%s)\n' "$2" "${3:-0}" >"$1/mcp.zorv"
}

# checkout DIR LABEL [NAME]: a checkout of a package named NAME ("mcp").
checkout() {
  package "$1" "$2"
  printf '[package]\nname = "%s"\nversion = "0.1.0"\n' "${3:-mcp}" >"$1/vantry.toml"
}

# lock_entry DIR INSTALL_PATH [NAME]: appends one [[package]] table.
lock_entry() {
  printf '[[package]]\nname = "%s"\nversion = "0.1.0"\ninstall_path = "%s"\n\n' "${3:-mcp}" "$2" >>"$1/vantry.lock"
}

failed=0
# row NAME BUILD START EXPECTED [ENV...] -- [WORDS...]: BUILD runs in the
# row's folder {t}; zorv mcp make WORDS runs in START with ZORV_MCP_PATH,
# ZORV_INSTALL_ROOT and HOME unset and then the ENV assignments. EXPECTED
# is its stdout, "stderr: " and its stderr when there is any, and
# "exit N"; {t} stands for the row's folder throughout.
row() {
  local name=$1 build=$2 start=$3 expected=$4
  shift 4
  local t=$scratch/$name assignments=() words=()
  while (($#)) && [[ $1 != -- ]]; do assignments+=("${1//\{t\}/$t}"); shift; done
  (($#)) && shift
  for word in "$@"; do words+=("${word//\{t\}/$t}"); done
  mkdir -p "$t"
  (cd "$t" && eval "$build")
  local actual status
  actual=$(cd "${start//\{t\}/$t}" &&
    env -u ZORV_MCP_PATH -u ZORV_INSTALL_ROOT -u HOME "${assignments[@]}" "$zorv" mcp make "${words[@]}" \
      2>"$scratch/stderr" </dev/null
    status=$?
    if [[ -s $scratch/stderr ]]; then printf 'stderr: %s\n' "$(cat "$scratch/stderr")"; fi
    echo "exit $status")
  expected=${expected//\{t\}/$t}
  if [[ $actual != "$expected" ]]; then
    printf 'row %s:\n--- expected\n%s\n--- actual\n%s\n' "$name" "$expected" "$actual"
    failed=1
  fi
}
