#!/usr/bin/env bash
# The default output folder docs/generated: written inside the project or
# the working directory, refused when a link in the checkout sends it
# elsewhere, while a folder named with --out-dir is used as given.
set -uo pipefail
zorv=$1
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
make_scratch
s=$(cd "$scratch" && pwd -P)

# setup (in a fresh $s/t) | folder run in | arguments | status | folder that
# gets index.html ("-" none) | stderr ({s} is the scratch folder)
while IFS='|' read -r setup start arg_words status_expected written expected; do
  [[ -z $setup ]] && continue
  rm -rf "$s/t" && mkdir -p "$s/t/p/sub" "$s/t/outside"
  printf '/// Runs.\nexport func run() {\n}\n' >"$s/t/p/sub/a.zorv"
  (cd "$s/t" && eval "$setup")
  eval "arg_list=($arg_words)"
  (cd "$s/t/$start" && "$zorv" docgen "${arg_list[@]}" --no-builtins >/dev/null 2>"$s/err")
  status=$?
  expected=${expected//\{s\}/$s}
  if [[ $status != "$status_expected" || $(cat "$s/err") != "$expected" ]]; then
    fail "[$setup] docgen $arg_words: status $status, stderr: $(cat "$s/err")"
  fi
  if [[ $written == - ]]; then
    check "[$setup] docgen $arg_words writes nothing outside" test -z "$(ls -A "$s/t/outside")"
  else
    check "[$setup] docgen $arg_words writes into $written" test -f "$s/t/$written/index.html"
  fi
done <<'CASES'
true|p|.|0|p/docs/generated|
true|p|sub|0|p/docs/generated|
mkdir p/site; mkdir p/docs; ln -s ../site p/docs/generated|p|.|0|p/site|
ln -s ../../outside p/sub/docs|p/sub|.|4|-|refusing the default output directory 'docs/generated': it resolves to '{s}/t/outside/generated', outside the project root '{s}/t/p/sub'; name one with --out-dir
mkdir p/docs; ln -s ../../outside p/docs/generated|p|.|4|-|refusing the default output directory 'docs/generated': it resolves to '{s}/t/outside', outside the project root '{s}/t/p'; name one with --out-dir
mkdir p/docs; ln -s ../../outside p/docs/generated|p|. --out-dir docs/generated|0|outside|
CASES

finish
