# Sourced by the adapter cases. check_rows PROJECT WANT runs docgen over
# PROJECT and compares its symbol rows with the file WANT, then does the same
# over a copy of PROJECT whose line ends are CRLF: the rows must not change.
# The caller sets zorv and reads `failures`.
failures=0
lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# One docgen run over $1, its rows compared with the file $2.
rows_of_run() {
  local project=$1 want=$2 label=$3
  rm -rf "$label.out"
  "$zorv" docgen "$project" --no-builtins --json --out-dir "$label.out" >"$label.json" 2>"$label.err"
  local status=$?
  [[ $status == 0 ]] || fail "$label: status $status: $(cat "$label.err")"
  [[ -s $label.err ]] && fail "$label: stderr: $(cat "$label.err")"
  python3 "$lib/rows.py" "$label.out/docgen.json" >"$label.rows"
  diff -u "$want" "$label.rows" >&2 || fail "$label: symbol rows differ"
}

check_rows() {
  local project=$1 want=$2
  rows_of_run "$project" "$want" lf
  rm -rf "$project.crlf"
  cp -r "$project" "$project.crlf"
  find "$project.crlf" -type f -exec sed -i 's/$/\r/' {} +
  rows_of_run "$project.crlf" "$want" crlf
}
