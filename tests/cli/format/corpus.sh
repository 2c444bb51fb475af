#!/usr/bin/env bash
# The formatter over the run cases of tests/cli: a plain run case (no
# .args, .env, .setup, .pipe or .umask) still prints its expected stdout and
# exits with its expected status once formatted. The formatted copy runs
# in a copy of the case's folder, so relative imports and data files are
# found as before. (That a second formatting changes no case source at all is checked
# in-process by the formatter's unit test.)
#
#   corpus.sh ZORV_BINARY
set -uo pipefail

zorv=$1
cli_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# No plain run case needs excluding: every one behaves the same formatted.

failed=0
checked=0
while IFS= read -r relative; do
  base=${relative%.zorv}
  plain=1
  for extension in args env setup pipe umask; do
    [[ -e $cli_dir/$base.$extension ]] && plain=0
  done
  ((plain)) || continue
  checked=$((checked + 1))
  group=$(dirname "$relative")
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
echo "formatted and ran $checked plain run cases"
exit $failed
