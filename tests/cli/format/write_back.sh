#!/usr/bin/env bash
# `format --write` and `--check` on real files: the written text, the
# statuses, line endings, the file's mode and links, and failures that
# leave the file as it was.
#
#   write_back.sh ZORV_BINARY
set -uo pipefail

zorv=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/work" && cd "$scratch/work" || exit 1
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs zorv with the given words; stdout in $out, stderr in $err, status in $status.
z() {
  out=$("$zorv" "$@" 2>"$scratch/stderr")
  status=$?
  err=$(cat "$scratch/stderr")
}

expect() {  # what, expected, actual
  [[ $2 == "$3" ]] || fail "$1: expected $(printf %q "$2"), got $(printf %q "$3")"
}

# Only the file itself is left in the folder: no temporary file survives.
expect_alone() {
  local listing
  listing=$(ls -A "$scratch/work")
  expect "folder after $1" "$2" "$listing"
}

printf 'func f() {\nx=1\n}\n' >f.zorv
chmod 640 f.zorv
z format f.zorv --check
expect "check before" "needs formatting/4" "$out/$status"
z format f.zorv --write
expect "write" "formatted f.zorv/0" "$out/$status"
expect "written text" "$(printf 'func f() {\n    x = 1\n}\nEND')" "$(cat f.zorv; echo END)"
expect "mode kept" "640" "$(stat -c %a f.zorv)"
z format f.zorv --check
expect "check after write" "already formatted/0" "$out/$status"
expect_alone "write" "f.zorv"

# --write with --check rewrites and still reports the change.
printf 'x=1\n' >f.zorv
z format f.zorv --write --check
expect "write and check" "needs formatting/4" "$out/$status"
expect "written by write and check" "x = 1" "$(cat f.zorv)"
z format f.zorv --write --check
expect "write and check again" "already formatted/0" "$out/$status"
z format f.zorv --write --json
expect "write json status" '"status": "written"/0' "$(grep '"status"' <<<"$out" | sed 's/^ *//')/$status"
expect "write json source" '"formatted_source": null,' "$(grep '"formatted_source"' <<<"$out" | sed 's/^ *//')"

# Carriage returns go; a missing final line feed stays missing.
printf 'a=1\r\nb=2' >f.zorv
z format f.zorv --write
[[ $(od -An -c f.zorv | tr -d ' \n') == 'a=1\nb=2' ]] || fail "line ends: $(od -An -c f.zorv)"

# A link stays a link; its target gets the text.
mkdir real
printf 'y=2\n' >real/target.zorv
ln -s real/target.zorv link.zorv
z format link.zorv --write
[[ -L link.zorv ]] || fail "link replaced by a file"
expect "text through link" "y = 2" "$(cat real/target.zorv)"
rm -rf real link.zorv

# Failures: unreadable file, and a write that fails half way (the file
# size limit) leaves the old text and no temporary file.
z format missing.zorv
expect "missing file" "Failed to read .zorv file 'missing.zorv': No such file or directory/5/" "$err/$status/$out"
printf '\xff\n' >bad.zorv
z format bad.zorv
expect "invalid UTF-8" "Failed to read .zorv file 'bad.zorv': Source is not valid UTF-8/5" "$err/$status"
rm bad.zorv
printf 'z=3\n' >f.zorv
# The limit would also stop a redirection to a file, so stderr goes to a pipe.
err=$(trap '' XFSZ; ulimit -f 0; "$zorv" format f.zorv --write 2>&1 >/dev/null)
status=$?
expect "write failure status" "5" "$status"
[[ $err == "Failed to write formatted file 'f.zorv': failed writing temporary file: File too large"* ]] ||
  fail "write failure message: $err"
expect "text after failed write" "z=3" "$(cat f.zorv)"
expect_alone "failed write" "f.zorv"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "all write-back checks passed"
