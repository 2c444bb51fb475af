#!/usr/bin/env bash
# `lint --fix` on real files: the written fix, line endings kept, the
# file's mode, the reported findings and statuses, and failures that leave
# the file as it was.
#
#   fix_write.sh ZORV_BINARY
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

z() {
  out=$("$zorv" "$@" 2>"$scratch/stderr")
  status=$?
  err=$(cat "$scratch/stderr")
}

expect() {  # what, expected, actual
  [[ $2 == "$3" ]] || fail "$1: expected $(printf %q "$2"), got $(printf %q "$3")"
}

bytes() { od -An -c "$1" | tr -d ' \n'; }

unused=$'warning\tunused-variable\tapp.zorv:1:5\tVariable \'x\' is declared but never used'

printf 'let x := 1\n' >app.zorv
chmod 604 app.zorv
z lint app.zorv
expect "report" "$unused/0" "$out/$status"
z lint --fix app.zorv
expect "fix" "applied safe lint fixes to app.zorv"$'\n'"$unused/0" "$out/$status"
expect "fixed text" "let _x := 1" "$(cat app.zorv)"
expect "mode kept" "604" "$(stat -c %a app.zorv)"
z lint --fix app.zorv
expect "nothing left to fix" "no safe lint fixes applied/0" "$out/$status"
expect "folder" "app.zorv" "$(ls -A)"

# CRLF files keep their line ends, with and without a fix.
printf 'let x := 1\r\nprint(x)\r\n' >app.zorv
z lint --fix app.zorv
expect "crlf without fixes" "no safe lint fixes applied/0" "$out/$status"
expect "crlf untouched" 'letx:=1\r\nprint(x)\r\n' "$(bytes app.zorv)"
printf 'let x := 1\r\nlet y := 2\r\nprint(y)' >app.zorv
z lint --fix app.zorv
expect "crlf with a fix" 'let_x:=1\r\nlety:=2\r\nprint(y)' "$(bytes app.zorv)"

# The findings of the text as read, and the error status, survive a fix.
printf 'let x := 1\nlet n: int := "five"\nprint(n)\n' >app.zorv
z lint --fix app.zorv
expect "fix with errors status" "4" "$status"
expect "fix with errors findings" "3" "$(wc -l <<<"$out")"
expect "fix with errors text" 'let _x := 1' "$(head -n 1 app.zorv)"

# A fix never changes what the program does: a name used only inside
# `${…}` is no finding, and a rename that would leave the old name in use
# withholds every fix of its rule, and says so.
printf 'let base = "x"\nprint("${base}/y")\n' >app.zorv
z lint --fix app.zorv
expect "interpolated use" "no safe lint fixes applied/0" "$out/$status"
z run app.zorv
expect "interpolated use still runs" "x/y/0" "$out/$status"
printf 'let a = 1\n/* let b */ let b = 2\n' >app.zorv
z lint --fix app.zorv
expect "withheld report" "no safe lint fixes applied (unused-variable fixes withheld: 'b' would still be referenced after the rename)/0" \
  "$(head -n 1 <<<"$out")/$status"
expect "withheld text" 'leta=1\n/*letb*/letb=2\n' "$(bytes app.zorv)"
# Lines a fix leaves as they are rename nothing: only the first of two on a
# line, and never let mut.
printf 'let a := 1 let b := 2\nlet mut c := 3\n' >app.zorv
z lint --fix app.zorv
expect "partial fixes" "applied safe lint fixes to app.zorv" "$(head -n 1 <<<"$out")"
expect "partial fixes text" $'let _a := 1 let b := 2\nlet mut c := 3' "$(cat app.zorv)"

# An empty file: nothing to report, nothing to fix.
: >app.zorv
z lint app.zorv
expect "empty text" "/0" "$out/$status"
z lint --fix app.zorv
expect "empty fix" "no safe lint fixes applied/0" "$out/$status"

# Failures: unreadable file; a write that fails half way leaves the old text
# and no temporary file (stderr goes to a pipe: the limit stops files).
z lint missing.zorv
expect "missing file" "Failed to read .zorv file 'missing.zorv': No such file or directory/5/" "$err/$status/$out"
printf 'let x := 1\n' >app.zorv
err=$(trap '' XFSZ; ulimit -f 0; "$zorv" lint --fix app.zorv 2>&1 >/dev/null)
status=$?
expect "write failure status" "5" "$status"
[[ $err == "Failed to write lint fixes to 'app.zorv': failed writing temporary file: File too large"* ]] ||
  fail "write failure message: $err"
expect "text after failed write" "let x := 1" "$(cat app.zorv)"
expect "folder after failed write" "app.zorv" "$(ls -A)"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "all fix checks passed"
