#!/usr/bin/env bash
# Tables of the one-shot editor queries, one per engine: each row runs one
# lsp-* command over a fixture written here and compares its stdout (byte
# for byte), its status and, where given, its stderr.
#
#   engines.sh ZORV_BINARY [completion|definition|hover|rename]
#
# Without a table name every table runs.
set -uo pipefail

zorv=$(realpath "$1")
only=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0


# expect STATUS STDOUT ARGS...: the command prints exactly STDOUT.
expect() {
  local want_status=$1 want=$2
  shift 2
  local got rc
  got=$("$zorv" "$@" 2>"$work/.stderr"; rc=$?; printf 'x%d' "$rc")
  rc=${got##*x}
  got=${got%x*}
  if [[ $got != "$want" || $rc != "$want_status" ]]; then
    echo "FAIL: zorv $*"
    echo "  want [$want_status] $(printf %q "$want")"
    echo "  got  [$rc] $(printf %q "$got")"
    failures=$((failures + 1))
  fi
}

# expect_error STDERR ARGS...: status 4, nothing on stdout, STDERR on stderr.
expect_error() {
  local want=$1
  shift
  expect 4 '' "$@"
  if [[ $(cat "$work/.stderr") != "$want" ]]; then
    echo "FAIL: zorv $* (stderr)"
    echo "  want $(printf %q "$want")"
    echo "  got  $(printf %q "$(cat "$work/.stderr")")"
    failures=$((failures + 1))
  fi
}

# expect_declared STDOUT ARGS...: lsp-complete with the builtins left out.
expect_declared() {
  local want=$1
  shift
  local got
  got=$("$zorv" lsp-complete "$@" | grep -v $'\tbuiltin$'; printf x)
  got=${got%x}
  if [[ $got != "$want" ]]; then
    echo "FAIL: zorv lsp-complete $* (declared names)"
    echo "  want $(printf %q "$want")"
    echo "  got  $(printf %q "$got")"
    failures=$((failures + 1))
  fi
}

# Whether the table of that name runs.
table() { [[ -z $only || $only == "$1" ]]; }

T=$'\t'
printf 'let total = 0\nprint(total)\n' >t.zorv
printf 'pri\n' >pri.zorv
printf 'print(1)\n' >h.zorv
printf 'let s = "abc\nprint(s)\n' >unlexed.zorv
cat >point.zorv <<'ZORV'
struct Point {
    x: int
    func len(self) -> int {
        return self.x
    }
}
let p = Point { x: 1 }
print(p.x + p.len())
p.
p.l
p.x + l
p .l
zz.
Po
ZORV
cat >add.zorv <<'ZORV'
func add(a, b) {
    return a + b
}
print(add(1, 2))
print(a)
ZORV
printf 'async func one() {\n    return 1\n}\nprint(await Promise.all([one()]))\nPromise.\n' >promise.zorv
printf 'let Promise = 1\nPromise.all([])\nPromise.\n' >own_promise.zorv

# ---- completion: sources, priority, member context, prefix ----------------
if table completion; then
  printf 'func print(x) {\n}\npri\n' >own_print.zorv
  printf 'func f() {\n}\nlet f = 1\nlet Zeta = 2\nlet _x = 3\nlet alpha = 4\n' >order.zorv
  printf 'func g(param) {\n    pa\n}\nenum Colour {\n    Red\n}\n' >params.zorv
  printf 'äpri\nprintä\n' >ascii.zorv
  expect 0 "print${T}builtin"$'\n'"println${T}builtin"$'\n' lsp-complete pri.zorv --line 1 --column 4
  expect 0 "print${T}builtin"$'\n'"println${T}builtin"$'\n' lsp-complete pri.zorv --line 1 --column 99
  expect 0 $'[\n  {\n    "label": "print",\n    "kind": "builtin"\n  },\n  {\n    "label": "println",\n    "kind": "builtin"\n  }\n]\n' \
    lsp-complete pri.zorv --line 1 --column 4 --json
  expect 0 "print${T}function"$'\n'"println${T}builtin"$'\n' lsp-complete own_print.zorv --line 3 --column 4
  expect 0 "len${T}method"$'\n'"x${T}field"$'\n' lsp-complete point.zorv --line 9 --column 3
  expect 0 "len${T}method"$'\n' lsp-complete point.zorv --line 10 --column 4
  expect 0 "len${T}method"$'\n' lsp-complete point.zorv --line 11 --column 8
  expect 0 "len${T}method"$'\n' lsp-complete point.zorv --line 12 --column 5
  expect 0 '' lsp-complete point.zorv --line 13 --column 4
  expect 0 $'[]\n' lsp-complete point.zorv --line 13 --column 4 --json
  expect 0 "print${T}builtin"$'\n'"println${T}builtin"$'\n' lsp-complete ascii.zorv --line 1 --column 5
  expect_declared '' ascii.zorv --line 2 --column 7
  expect_declared "Zeta${T}variable"$'\n'"_x${T}variable"$'\n'"alpha${T}variable"$'\n'"f${T}variable"$'\n' \
    order.zorv --line 0 --column 0
  expect_declared '' params.zorv --line 2 --column 7
  expect_declared "Point${T}struct"$'\n' point.zorv --line 14 --column 3
  expect 0 "all${T}builtin"$'\n' lsp-complete promise.zorv --line 5 --column 9
  expect 0 '' lsp-complete own_promise.zorv --line 3 --column 9
fi

# ---- definition and references: scopes and resolution ---------------------
if table definition; then
  printf 'if true {\n    let inner = 1\n}\nprint(inner)\n' >block.zorv
  printf 'let x = 1\nif true {\n    let x = 2\n    print(x)\n}\nprint(x)\n' >shadow.zorv
  printf 'let y = 1\nlet y = 2\nprint(y)\n' >twice.zorv
  printf 'greet()\nfunc greet() {\n}\n' >later.zorv
  printf 'for item in [1, 2] {\n    print(item)\n}\nprint(item)\n' >loop.zorv
  printf 'if true {\n    let v = 1\n} else {\n    print(v)\n}\n' >branches.zorv
  expect 0 "definition${T}t.zorv:1:5"$'\n'"reference${T}t.zorv:2:7"$'\n' lsp-references t.zorv --line 2 --column 7
  expect 0 "definition${T}t.zorv:1:5"$'\n'"reference${T}t.zorv:2:7"$'\n' lsp-references t.zorv --line 1 --column 9
  expect 0 $'[\n  {\n    "column": 5,\n    "is_definition": true,\n    "line": 1\n  },\n  {\n    "column": 7,\n    "is_definition": false,\n    "line": 2\n  }\n]\n' \
    lsp-references t.zorv --line 2 --column 7 --json
  expect 0 "total${T}t.zorv:1:5"$'\n' lsp-definition t.zorv --line 2 --column 7
  expect 0 $'not found\n' lsp-definition t.zorv --line 2 --column 12
  expect 0 $'null\n' lsp-definition t.zorv --line 2 --column 12 --json
  expect 0 $'not found\n' lsp-definition t.zorv --line 1 --column 10
  expect 0 $'{\n  "name": "total",\n  "line": 1,\n  "column": 5,\n  "kind": "variable"\n}\n' \
    lsp-definition t.zorv --line 2 --column 7 --json
  expect 0 $'not found\n' lsp-definition block.zorv --line 4 --column 7
  expect 0 '' lsp-references block.zorv --line 4 --column 7
  expect 0 $'[]\n' lsp-references block.zorv --line 4 --column 7 --json
  expect 0 "definition${T}shadow.zorv:3:9"$'\n'"reference${T}shadow.zorv:4:11"$'\n' lsp-references shadow.zorv --line 4 --column 11
  expect 0 "definition${T}shadow.zorv:1:5"$'\n'"reference${T}shadow.zorv:6:7"$'\n' lsp-references shadow.zorv --line 6 --column 7
  expect 0 "y${T}twice.zorv:2:5"$'\n' lsp-definition twice.zorv --line 3 --column 7
  expect 0 "greet${T}later.zorv:2:6"$'\n' lsp-definition later.zorv --line 1 --column 1
  expect 0 "a${T}add.zorv:1:10"$'\n' lsp-definition add.zorv --line 2 --column 12
  expect 0 $'{\n  "name": "a",\n  "line": 1,\n  "column": 10,\n  "kind": "parameter"\n}\n' \
    lsp-definition add.zorv --line 2 --column 12 --json
  expect 0 $'{\n  "name": "add",\n  "line": 1,\n  "column": 6,\n  "kind": "function"\n}\n' \
    lsp-definition add.zorv --line 4 --column 8 --json
  expect 0 $'not found\n' lsp-definition add.zorv --line 5 --column 7
  expect 0 "definition${T}loop.zorv:1:5"$'\n'"reference${T}loop.zorv:2:11"$'\n'"reference${T}loop.zorv:4:7"$'\n' \
    lsp-references loop.zorv --line 4 --column 7
  expect 0 $'not found\n' lsp-definition branches.zorv --line 4 --column 11
  expect 0 $'not found\n' lsp-definition unlexed.zorv --line 2 --column 7
  expect 0 '' lsp-references unlexed.zorv --line 1 --column 5
fi

# ---- hover -----------------------------------------------------------------
if table hover; then
  printf 'let v = 1\nprint(v\n' >unparsed.zorv
  expect 0 "print${T}Built-in symbol: print${T}h.zorv:1:1"$'\n' lsp-hover h.zorv --line 1 --column 1
  expect 0 $'{\n  "column": 1,\n  "detail": "Built-in symbol: print",\n  "kind": "builtin",\n  "line": 1,\n  "symbol": "print"\n}\n' \
    lsp-hover h.zorv --line 1 --column 3 --json
  expect 0 "total${T}total: Int${T}t.zorv:1:5"$'\n' lsp-hover t.zorv --line 2 --column 7
  expect 0 "v${T}Variable: v${T}unparsed.zorv:1:5"$'\n' lsp-hover unparsed.zorv --line 2 --column 7
  expect 0 "add${T}Function definition: func add(a, b) {${T}add.zorv:1:6"$'\n' lsp-hover add.zorv --line 4 --column 7
  expect 0 "b${T}Function parameter: b${T}add.zorv:1:13"$'\n' lsp-hover add.zorv --line 2 --column 16
  expect 0 "x${T}x: Int${T}point.zorv:8:9"$'\n' lsp-hover point.zorv --line 8 --column 9
  expect 0 "len${T}func len() -> Int${T}point.zorv:8:15"$'\n' lsp-hover point.zorv --line 8 --column 16
  expect 0 "len${T}Function definition: func len(self) -> int {${T}point.zorv:3:10"$'\n' lsp-hover point.zorv --line 3 --column 12
  expect 0 $'not found\n' lsp-hover point.zorv --line 1 --column 8
  expect 0 $'not found\n' lsp-hover t.zorv --line 2 --column 12
  expect 0 $'null\n' lsp-hover t.zorv --line 2 --column 12 --json
  expect 0 "Promise${T}Built-in symbol: Promise.all${T}promise.zorv:4:13"$'\n' lsp-hover promise.zorv --line 4 --column 14
  expect 0 "all${T}Built-in symbol: Promise.all${T}promise.zorv:4:21"$'\n' lsp-hover promise.zorv --line 4 --column 22
  expect 0 "Promise${T}Promise: Int${T}own_promise.zorv:1:5"$'\n' lsp-hover own_promise.zorv --line 2 --column 2
  expect 0 "all${T}Built-in symbol: all${T}own_promise.zorv:2:9"$'\n' lsp-hover own_promise.zorv --line 2 --column 10
fi

# ---- rename: refusals, edits, line endings ---------------------------------
if table rename; then
  printf 'let n = 1\nprint(n + n)\n' >twice_on_line.zorv
  printf 'let a = 1\r\nprint(a)\r\n' >crlf.zorv
  printf 'let a = 1\nprint(a)' >no_final.zorv
  printf 'let q = 1\nprint("\xf0\x9f\x98\x80", q)\n' >astral.zorv
  expect 0 "renamed${T}2 edits"$'\n'"t.zorv:1:5${T}total -> sum"$'\n'"t.zorv:2:7${T}total -> sum"$'\n' \
    lsp-rename t.zorv --line 1 --column 5 --new-name sum
  expect 0 "renamed${T}2 edits"$'\n'"t.zorv:1:5${T}total -> größe"$'\n'"t.zorv:2:7${T}total -> größe"$'\n' \
    lsp-rename t.zorv --line 2 --column 9 --new-name größe
  if [[ $(cat t.zorv) != $'let total = 0\nprint(total)' ]]; then
    echo "FAIL: lsp-rename changed its file"
    failures=$((failures + 1))
  fi
  expect 0 "renamed${T}0 edits"$'\n' lsp-rename t.zorv --line 1 --column 5 --new-name total
  expect_error 'New symbol name must not be empty' lsp-rename t.zorv --line 1 --column 5 --new-name ''
  expect_error 'New symbol name must start with a letter or underscore' lsp-rename t.zorv --line 1 --column 5 --new-name 9lives
  expect_error 'New symbol name must contain only letters, numbers, or underscores' \
    lsp-rename t.zorv --line 1 --column 5 --new-name my-var
  for reserved in true if let; do
    expect_error 'New symbol name must not be a reserved keyword' lsp-rename t.zorv --line 1 --column 5 --new-name "$reserved"
  done
  expect_error 'No identifier found at cursor location' lsp-rename t.zorv --line 1 --column 1 --new-name sum
  expect_error 'No identifier found at cursor location' lsp-rename t.zorv --line 1 --column 10 --new-name sum
  expect_error 'No identifier found at cursor location' lsp-rename unlexed.zorv --line 2 --column 7 --new-name t
  expect_error 'No rename targets found for symbol under cursor' lsp-rename h.zorv --line 1 --column 1 --new-name show
  expect 4 $'{\n  "command": "lsp-rename",\n  "contract_version": "1.0.0",\n  "exit_code": 4,\n  "kind": "runtime_error",\n  "message": "New symbol name must not be a reserved keyword",\n  "status": "error"\n}\n' \
    lsp-rename t.zorv --line 1 --column 5 --new-name true --json
  expect 0 $'{\n  "edit_count": 3,\n  "edits": [\n    {\n      "column": 5,\n      "line": 1,\n      "new_name": "count",\n      "old_name": "n"\n    },\n    {\n      "column": 7,\n      "line": 2,\n      "new_name": "count",\n      "old_name": "n"\n    },\n    {\n      "column": 11,\n      "line": 2,\n      "new_name": "count",\n      "old_name": "n"\n    }\n  ],\n  "updated_source": "let count = 1\\nprint(count + count)\\n"\n}\n' \
    lsp-rename twice_on_line.zorv --line 2 --column 11 --new-name count --json
  expect 0 "renamed${T}2 edits"$'\n'"astral.zorv:1:5${T}q -> quota"$'\n'"astral.zorv:2:12${T}q -> quota"$'\n' \
    lsp-rename astral.zorv --line 2 --column 12 --new-name quota
  for source in crlf no_final; do
    got=$("$zorv" lsp-rename $source.zorv --line 1 --column 5 --new-name b --json | grep '"updated_source"')
    want=$(sed 's/\ba\b/b/g' $source.zorv | python3 -c 'import json,sys; print("  \"updated_source\": " + json.dumps(sys.stdin.read()))')
    if [[ $got != "$want" ]]; then
      echo "FAIL: rename keeps the line endings of $source.zorv"
      echo "  want $want"
      echo "  got  $got"
      failures=$((failures + 1))
    fi
  done
  fi

  if ((failures > 0)); then
    echo "$failures row(s) failed"
    exit 1
fi
echo "all rows passed"
