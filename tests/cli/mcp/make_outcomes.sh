#!/usr/bin/env bash
# What `mcp make` hands the generator and what it makes of the outcome:
# the fixed argument list, the repository path as given, the generator's
# status passed through, and each failure of the launcher with its status.
#   make_outcomes.sh ZORV
set -uo pipefail
zorv=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$scratch"' EXIT
source "$here/mcp_fixture.sh"

fake=ZORV_MCP_PATH={t}/fake
# The generator's arguments, its exit status 3 passed through, nothing of ours.
row issue_example 'mkdir repo; package fake gen 3' '{t}' \
  "$(printf 'gen ["make","{t}/repo","--out","o","--no-ai","--dry-run"]\nexit 3')" "$fake" -- ./repo --no-ai --out o --dry-run
row no_repo 'package fake gen' '{t}' "$(printf 'gen ["make","{t}"]\nexit 0')" "$fake"
row empty_repo 'package fake gen' '{t}' "$(printf 'gen ["make","{t}"]\nexit 0')" "$fake" -- ''
row dot_dot_kept 'package fake gen; mkdir -p a b/c' '{t}' "$(printf 'gen ["make","{t}/a/../b/c"]\nexit 0')" "$fake" -- a/.././b//c/
row absolute_tidied 'package fake gen; mkdir repo' '/' "$(printf 'gen ["make","{t}/repo"]\nexit 0')" "$fake" -- '{t}//./repo/.'
row link_not_resolved 'package fake gen; mkdir real; ln -s real alias' '{t}' "$(printf 'gen ["make","{t}/alias"]\nexit 0')" "$fake" -- alias
row values_as_given 'package fake gen; mkdir repo' '{t}' \
  "$(printf 'gen ["make","{t}/repo","--out","../o/./x","--artifacts","a b","--briskit-path","-b"]\nexit 0')" \
  "$fake" -- repo --briskit-path=-b --artifacts 'a b' --out ../o/./x
row flags_fixed_order 'package fake gen; mkdir repo' '{t}' \
  "$(printf 'gen ["make","{t}/repo","--artifacts-only","--no-ai","--validate","--dry-run"]\nexit 0')" \
  "$fake" -- --dry-run --validate repo --no-ai --artifacts-only
row profile_only 'package fake gen; mkdir repo' '{t}' "$(printf 'gen ["make","{t}/repo","--profile-only"]\nexit 0')" \
  "$fake" -- repo --profile-only
row status_passed 'package fake gen 255' '{t}' "$(printf 'gen ["make","{t}"]\nexit 255')" "$fake"

# The child shares our working directory, environment and streams.
row child_context 'mkdir fake sub; printf "print(os_getcwd())\nprint(env(\"MCP_TEST_VALUE\"))\neprint(\"to stderr\")\n" >fake/mcp.zorv' \
  '{t}/sub' "$(printf '{t}/sub\nhello\nstderr: to stderr\nexit 0')" "$fake" MCP_TEST_VALUE=hello -- .
row child_signal 'mkdir fake; printf "execute_status(\"kill -KILL \$PPID\")\nprint(\"not reached\")\n" >fake/mcp.zorv' '{t}' \
  "$(printf 'stderr: Error: MCP generator terminated by signal\nexit 4')" "$fake"

# The launcher's own failures, the repository as typed.
row env_nonexistent 'mkdir repo' '{t}' \
  "$(printf "stderr: Error: Cannot run \`zorv mcp make\`: ZORV_MCP_PATH must point at the 'mcp' package root containing 'mcp.zorv', got '/nonexistent'\nexit 4")" \
  ZORV_MCP_PATH=/nonexistent -- ./repo
row repo_is_file 'package fake gen; touch f' '{t}' "$(printf "stderr: Error: Repository path './f' is not a directory\nexit 2")" "$fake" -- ./f
row repo_missing 'package fake gen' '{t}' \
  "$(printf "stderr: Error: Repository path 'no/where' does not exist: No such file or directory (os error 2)\nexit 2")" "$fake" -- no/where
row repo_dangling_link 'package fake gen; ln -s nowhere dangling' '{t}' \
  "$(printf "stderr: Error: Repository path 'dangling' does not exist: No such file or directory (os error 2)\nexit 2")" "$fake" -- dangling
row repo_checked_first 'touch f' '{t}' "$(printf "stderr: Error: Repository path 'f' is not a directory\nexit 2")" ZORV_MCP_PATH=/nonexistent -- f

# A runtime error is the generator's own: its diagnostic and status, no line of ours.
mkdir -p "$scratch/runtime_error/fake"
printf 'print("before")\nlet x = missing_name\n' >"$scratch/runtime_error/fake/mcp.zorv"
(cd "$scratch/runtime_error" && "$zorv" run fake/mcp.zorv -- make "$scratch/runtime_error" >direct.out 2>direct.err
  echo "exit $?" >>direct.out
  ZORV_MCP_PATH=fake "$zorv" mcp make >launched.out 2>launched.err
  echo "exit $?" >>launched.out)
if ! cmp -s "$scratch/runtime_error/direct.out" "$scratch/runtime_error/launched.out" ||
    ! cmp -s "$scratch/runtime_error/direct.err" "$scratch/runtime_error/launched.err" ||
    [[ $(tail -n 1 "$scratch/runtime_error/launched.out") != "exit 4" ]]; then
  printf 'row runtime_error:\n'
  cat "$scratch/runtime_error/"{direct,launched}.{out,err}
  failed=1
fi

# A working directory removed under the command.
mkdir -p "$scratch/vanish"
actual=$(cd "$scratch/vanish" && rmdir "$scratch/vanish" && ZORV_MCP_PATH=/nonexistent "$zorv" mcp make 2>&1; echo "exit $?")
if [[ $actual != $'Error: Cannot read the current directory: No such file or directory (os error 2)\nexit 5' ]]; then
  printf 'row vanished working directory:\n%s\n' "$actual"
  failed=1
fi

# The generator reads our standard input.
mkdir -p "$scratch/stdin/fake"
printf 'print(to_json(read_stdin(100)))\n' >"$scratch/stdin/fake/mcp.zorv"
actual=$(cd "$scratch/stdin" && echo "ours" | ZORV_MCP_PATH=fake "$zorv" mcp make 2>&1; echo "exit $?")
if [[ $actual != $'"ours\\n"\nexit 0' ]]; then
  printf 'row stdin:\n%s\n' "$actual"
  failed=1
fi
exit $failed
