#!/usr/bin/env bash
# Reads every case of the public YAML test suite with parse_yaml and counts
# how many the reader gets right. Needs a checkout of the suite's `data`
# branch (one folder per case: in.yaml, and in.json or error); not part of
# ctest.
#
#   tests/yaml_suite/run.sh ZORV_BINARY SUITE_DATA_DIR
#
# A case with an `error` file must be refused, and so must a stream without
# a document. Any other case with one document must be read, and when it has in.json the value must equal that
# JSON. Streams of several documents are outside parse_yaml (it reads one)
# and are only counted. Every wrong case is listed.
set -euo pipefail
zorv=$1
suite=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Every byte of a file as %XX, which decode_uri_component turns back.
escaped() { xxd -p "$1" | tr -d '\n' | sed 's/../%&/g'; }

cases=$(mktemp)
trap 'rm -f "$cases"' EXIT
while IFS= read -r yaml; do
  dir=$(dirname "$yaml")
  id=${dir#"$suite"/}
  if [[ -f $dir/error ]]; then
    kind=error
  elif (($(grep -c '^+DOC' "$dir/test.event" || true) > 1)); then
    kind=multi
  elif [[ -f $dir/in.json && -z $(tr -d ' \n' <"$dir/in.json") ]]; then
    kind=empty
  elif [[ -f $dir/in.json ]]; then
    kind=json
  else
    kind=valid
  fi
  json=
  if [[ $kind == json ]]; then json=$(escaped "$dir/in.json"); fi
  printf '%s\t%s\t%s\t%s\n' "$id" "$kind" "$(escaped "$yaml")" "$json"
done < <(find "$suite" -name in.yaml | sort) >"$cases"

"$zorv" run "$here/check.zorv" <"$cases"
