#!/usr/bin/env bash
# Settings the run refuses: one line on stderr, status 4, nothing on
# stdout and no output directory left behind.
set -uo pipefail
zorv=$1
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
make_scratch
mkdir -p "$scratch/p/src"
printf 'func f() {\n}\n' >"$scratch/p/src/a.zorv"
cd "$scratch/p" || exit 1

# env | arguments (shell words) | stderr line
while IFS='|' read -r env_words arg_words expected; do
  [[ -z $arg_words ]] && continue
  eval "env_list=($env_words)"
  eval "arg_list=($arg_words)"
  rm -rf O docs x
  env "${env_list[@]}" "$zorv" docgen "${arg_list[@]}" >out 2>err
  status=$?
  if [[ $status != 4 || -s out || $(cat err) != "$expected" || -e O || -e docs || -e x ]]; then
    echo "FAIL: docgen $arg_words ($env_words): status $status" >&2
    echo "  expected: $expected" >&2
    echo "  stderr:   $(cat err)" >&2
    failures=$((failures + 1))
  fi
done <<'CASES'
 |. --format ' HTML' --out-dir O|unsupported docgen format ' html' (supported: html, markdown, json, all)
 |nope --language cobol --out-dir O|unsupported language 'cobol' requested
 |. --language ' ' --out-dir O|unsupported language '' requested
 |. --languages ' , ,' --out-dir O|--languages was provided but no values were parsed
 |. --languages 'zorv, Klingon' --out-dir O|unsupported language 'klingon' requested
ZORV_DOCGEN_MAX_DEPTH=' 5'|. --out-dir O|ZORV_DOCGEN_MAX_DEPTH environment value ' 5' is not a valid integer
ZORV_DOCGEN_MAX_DEPTH=-1|. --out-dir O|ZORV_DOCGEN_MAX_DEPTH environment value '-1' is not a valid integer
ZORV_DOCGEN_MAX_FILES=18446744073709551616|. --out-dir O|ZORV_DOCGEN_MAX_FILES environment value '18446744073709551616' is not a valid integer
ZORV_DOCGEN_MAX_FILES=0|. --out-dir O|ZORV_DOCGEN_MAX_FILES must be greater than 0
ZORV_DOCGEN_MAX_FILES=word|. --max-discovery-files 0 --out-dir O|max discovery files must be greater than 0
 |missing --out-dir O|failed to read input path 'missing': No such file or directory (os error 2)
 |. --out-dir /|output directory has no parent
 |. --out-dir x/..|invalid output directory name
CASES

finish
