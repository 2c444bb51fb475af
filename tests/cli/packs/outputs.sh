#!/usr/bin/env bash
# Pack commands whose output sits at an edge: the fallback excerpt, the
# structured-output limits (output that never ends is stopped there),
# stderr without stdout, reports that are read whole or not at all, a child
# that leaves something running. One pack, one command per row of the table.
#
#   outputs.sh ZORV_BINARY
set -uo pipefail

zorv=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
pack=.zorv/packs/out
mkdir -p "$pack"

a500=$(printf 'a%.0s' $(seq 500))
a499=${a500:1}
report='{"pack": "p", "namespace": "n", "command": "c", "status": "warn", "summary": {"pass": 0, "warn": 1, "fail": 0, "skip": 0, "info": 0}, "checks": []}'

escaped=${report//\"/\\\"}
# name @ body of the command's shell script @ exit status @ expected line
rows=(
  "excerpt@head -c 600 /dev/zero | tr '\0' a@0@      \"observed\": \"$a500...\""
  "straddle@printf '${a499}\303\251bbb'@0@      \"observed\": \"$a499...\""
  "mebibyte@head -c 1048576 /dev/zero | tr '\0' a@0@      \"observed\": \"$a500...\""
  "over-mebibyte@head -c 1048577 /dev/zero | tr '\0' a@1@Error: Command 'out.over-mebibyte' exceeded the 1048576-byte structured output limit."
  "lines@seq 10000@0@  \"status\": \"pass\","
  "over-lines@seq 10001@1@Error: Command 'out.over-lines' exceeded the 1048576-byte structured output limit."
  "endless@exec yes@1@Error: Command 'out.endless' exceeded the 1048576-byte structured output limit."
  "background@sleep 100 & echo \$! >background.pid; echo started@0@      \"observed\": \"started\""
  "stderr-only@echo '  oops  ' >&2@1@Error: Command 'out.stderr-only' produced no stdout output. Stderr: oops"
  "stderr-kept@echo out; echo why >&2; exit 2@1@      \"message\": \"why\""
  "report@printf '\n\n%s\n\n' '$report'; exit 3@0@  \"status\": \"warn\","
  "trailing-comma@printf '%s,' '$report'@0@      \"observed\": \"$escaped,\""
)

{
  printf 'id: out-pack\nnamespace: out\nname: Outputs\nversion: "1"\ncommands:\n'
  for row in "${rows[@]}"; do
    IFS='@' read -r name body _ <<<"$row"
    printf '  - {name: %s, summary: %s, entry: %s.sh}\n' "$name" "$name" "$name"
    printf '#!/bin/sh\n%s\n' "$body" >"$pack/$name.sh"
    chmod +x "$pack/$name.sh"
  done
  # An absolute entry ignores the pack directory.
  printf '  - {name: absolute, summary: absolute, entry: /bin/echo}\n'
} >"$pack/zorv-pack.yaml"
rows+=("absolute@@0@      \"observed\": \"one two\"")

failed=0
for row in "${rows[@]}"; do
  IFS='@' read -r name _ status line <<<"$row"
  args=(out "$name" --json)
  [[ $name == absolute ]] && args+=(one two)
  env -i PATH=/usr/bin:/bin HOME=/nonexistent NO_COLOR=1 "$zorv" "${args[@]}" >out.txt 2>&1
  got=$?
  if [[ $got != "$status" ]] || ! grep -qxF -- "$line" out.txt; then
    echo "row $name: exit $got (expected $status); output:"
    head -c 2000 out.txt
    echo
    failed=1
  fi
done
# What the background row started ended with it (a zombie nobody reaps is gone too).
left=$(ps -o stat= -p "$(cat background.pid)")
if [[ -n $left && $left != Z* ]]; then
  echo "row background: its sleep outlived the command"
  kill "$(cat background.pid)"
  failed=1
fi
exit $failed
