#!/usr/bin/env bash
# The REPL in a real terminal: tmux runs it in a private server and the
# script types keys and reads the screen back.
#
#   terminal.sh ZORV_BINARY
set -uo pipefail

zorv=$(realpath "$1")
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
scratch=$(mktemp -d)
# One private server per session: a server being shut down still holds
# its socket for a moment.
socket_base=zorv-repl-test-$$-$RANDOM
sessions=0
socket=$socket_base-0
socket_dir=${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)
stop_servers() {
  for ((i = 1; i <= sessions; i++)); do
    tmux -L "$socket_base-$i" kill-server 2>/dev/null
    rm -f "$socket_dir/$socket_base-$i"
  done
}
trap 'stop_servers; rm -rf "$scratch"' EXIT

failures=0

# The screen without its trailing blank lines.
screen() { tmux -L "$socket" capture-pane -p "$@" 2>/dev/null | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }

# A session that went away cannot be checked any further.
alive() {
  tmux -L "$socket" has-session 2>/dev/null && return 0
  echo "FAIL: the terminal session ended early"
  exit 1
}

# Waits until the last screen line is exactly $1 (expect_last) or until
# the screen holds the line $1 (expect_line); $2 says what is checked.
expect_last() {
  local want=$1 what=$2
  alive
  for _ in $(seq 400); do
    [[ $(screen | tail -n 1) == "$want" ]] && return 0
    sleep 0.05
  done
  echo "FAIL: $what: expected last line '$want', screen:"
  screen | tail -n 8
  failures=$((failures + 1))
}

expect_line() {
  local want=$1 what=$2
  alive
  for _ in $(seq 400); do
    screen | grep -qxF -- "$want" && return 0
    sleep 0.05
  done
  echo "FAIL: $what: expected a line '$want', screen:"
  screen | tail -n 8
  failures=$((failures + 1))
}

keys() { alive && tmux -L "$socket" send-keys "$@"; }

start() {
  tmux -L "$socket" kill-server 2>/dev/null
  sessions=$((sessions + 1))
  socket=$socket_base-$sessions
  tmux -L "$socket" new-session -d -x 100 -y 30 \
    "cd '$scratch' && env $1 '$zorv' repl; echo \"status=\$?\"; sleep 60"
}

# Prompt and result on a coloured terminal: the prompt is bright green.
start "-u NO_COLOR"
expect_last "zorv>" "first prompt"
screen -e | grep -qF $'\e[92mzorv>' || { echo "FAIL: prompt is not bright green"; failures=$((failures + 1)); }
keys 'let x := 21' Enter 'x * 2' Enter
expect_line "=> 42" "result of an expression"
expect_last "zorv>" "prompt after a result"

# Tab cycles through the candidates, then back to the word as typed.
keys 'pri' Tab
expect_last "zorv> print" "first Tab"
keys Tab
expect_last "zorv> println" "second Tab"
keys Tab
expect_last "zorv> pri" "Tab past the last candidate"
keys Tab
expect_last "zorv> print" "Tab starts the cycle again"
keys '(x)' Enter
expect_line "21" "completed call runs"
keys ':' Tab Tab
expect_last "zorv> :help" "commands complete in order"
keys C-u 'len(.h' Tab
expect_last "zorv> len(.help" "the word starts after the parenthesis"
keys C-u

# Enter on an incomplete input opens a new line in the same input.
keys 'func twice(a) {' Enter '  return a * 2'
expect_last "  return a * 2" "open brace keeps the input, on a line without prompt"
keys Enter '}' Enter
expect_last "zorv>" "closing brace accepts"
keys 'twice(4)' Enter
expect_line "=> 8" "multi-line definition works"

# History: Up brings back the last input; a repeated input is stored once.
keys 'twice(4)' Enter
keys Up
expect_last "zorv> twice(4)" "Up shows the last input"
keys Up
expect_last "}" "a repeated input is stored once; the one before spans lines"
keys Down C-u

# Ctrl+C while an input runs stops it at its next statement; what the
# inputs before it defined is still there.
keys 'func spin(n) {' Enter 'println("spinning " + str(n))' Enter 'while true {}' Enter '}' Enter
expect_last "zorv>" "a looping function is defined"
for n in 1 2; do
  keys "spin($n)" Enter
  expect_line "spinning $n" "looping input $n runs"
  keys C-c
  expect_last "zorv>" "prompt after interrupted input $n"
done
# The terminal echoes the ^C itself.
[[ $(screen | grep -cxE '(\^C)?Interrupted') == 2 ]] || {
  echo "FAIL: each interrupted input says Interrupted, screen:"
  screen | tail -n 8
  failures=$((failures + 1))
}
keys 'twice(50)' Enter
expect_line "=> 100" "definitions outlive the interrupted inputs"

# Ctrl+C drops the text being edited; Ctrl+D on an empty line ends.
keys 'abandoned(' C-c
expect_line "^C (Ctrl+C to interrupt, :quit to exit)" "Ctrl+C message"
expect_last "zorv>" "prompt after Ctrl+C"
keys C-d
expect_line "Goodbye!" "Ctrl+D says goodbye"
expect_line "status=0" "status after Ctrl+D"

# Plain prompt when NO_COLOR is set; :quit ends with status 0.
start "NO_COLOR=1"
expect_last "zorv>" "plain prompt"
if screen -e | grep -qF $'\e['; then echo "FAIL: escape sequences with NO_COLOR"; failures=$((failures + 1)); fi
keys ':quit' Enter
expect_line "status=0" "status after :quit"

if ((failures)); then
  echo "$failures terminal check(s) failed"
  exit 1
fi
