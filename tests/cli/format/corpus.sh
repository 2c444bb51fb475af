#!/usr/bin/env bash
# The formatter over every case of tests/cli: formatting twice gives what
# formatting once gave, and a plain run case (no .args, .env, .setup, .pipe
# or .umask) still prints its expected stdout and exits with its expected
# status once formatted. The formatted copy runs in a copy of the case's
# folder, so relative imports and data files are found as before.
#
#   corpus.sh ZORV_BINARY
set -uo pipefail

zorv=$1
cli_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Files the formatter refuses to read, with the reason.
not_formatted=(
  check/invalid_utf8.zorv  # not UTF-8: format reports a read failure
)

is_listed() {
  local entry
  for entry in "${not_formatted[@]}"; do [[ $entry == "$1" ]] && return 0; done
  return 1
}

failed=0
checked=0
ran=0
while IFS= read -r relative; do
  is_listed "$relative" && continue
  checked=$((checked + 1))
  group=$(dirname "$relative")
  base=${relative%.zorv}
  copy_dir=$scratch/copy/$group
  if [[ $group != "${copied_group:-}" ]]; then
    rm -rf "$scratch/copy"
    mkdir -p "$copy_dir"
    cp -RL "$cli_dir/$group/." "$copy_dir/"
    copied_group=$group
  fi
  copy=$scratch/copy/$relative
  cp -L "$cli_dir/$relative" "$copy"
  if ! "$zorv" format --write "$copy" >/dev/null 2>"$scratch/stderr"; then
    echo "format failed: $relative"; cat "$scratch/stderr"; failed=1; continue
  fi
  if [[ $("$zorv" format --check "$copy") != "already formatted" ]]; then
    echo "not idempotent: $relative"
    diff -u "$copy" <("$zorv" format "$copy") | head -20
    failed=1
  fi
  plain=1
  for extension in args env setup pipe umask; do
    [[ -e $cli_dir/$base.$extension ]] && plain=0
  done
  ((plain)) || continue
  ran=$((ran + 1))
  (cd "$copy_dir" && NO_COLOR=1 timeout 60 "$zorv" run "$(basename "$relative")" \
    </dev/null >"$scratch/stdout" 2>/dev/null)
  status=$?
  expected_status=0
  [[ -f $cli_dir/$base.status ]] && expected_status=$(tr -d '[:space:]' <"$cli_dir/$base.status")
  if ! diff -u --label expected --label formatted <(cat "$cli_dir/$base.stdout" 2>/dev/null) \
      "$scratch/stdout" >"$scratch/diff" || [[ $status != "$expected_status" ]]; then
    echo "formatted case behaves differently: $relative (status $status, expected $expected_status)"
    head -20 "$scratch/diff"
    failed=1
  fi
done < <(cd "$cli_dir" && find . -name '*.zorv' -not -path '*/netns/*' | sed 's|^\./||' | sort)
echo "formatted $checked files, ran $ran plain cases"
exit $failed
