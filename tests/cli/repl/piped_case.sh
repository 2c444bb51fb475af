#!/usr/bin/env bash
# Runs `zorv repl` with one case's input on standard input and compares its
# stdout, stderr and exit status with the files beside it.
#
#   piped_case.sh ZORV_BINARY CASE.input
#
# <name>.env holds KEY=VALUE lines; the colour variables are unset first,
# so each case says which of NO_COLOR, CLICOLOR, CLICOLOR_FORCE it sets.
# <name>.stdout, <name>.stderr, <name>.status: expectations (empty / 0).
set -uo pipefail

zorv=$1
input=$2
base=${input%.input}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

env_vars=()
if [[ -f $base.env ]]; then
  while IFS= read -r line || [[ -n $line ]]; do
    [[ -z $line || $line == \#* ]] && continue
    env_vars+=("$line")
  done <"$base.env"
fi

(cd "$scratch" && env -u NO_COLOR -u CLICOLOR -u CLICOLOR_FORCE "${env_vars[@]}" "$zorv" repl \
  <"$input" >"$scratch/stdout" 2>"$scratch/stderr")
status=$?

failed=0
for stream in stdout stderr; do
  expected=/dev/null
  [[ -f $base.$stream ]] && expected=$base.$stream
  if ! diff -u --label "expected $stream" --label "actual $stream" "$expected" "$scratch/$stream"; then
    failed=1
  fi
done
expected_status=0
[[ -f $base.status ]] && expected_status=$(tr -d '[:space:]' <"$base.status")
if [[ $status != "$expected_status" ]]; then
  echo "exit status: expected $expected_status, actual $status"
  failed=1
fi
((failed)) && echo "case: $input"
exit $failed
