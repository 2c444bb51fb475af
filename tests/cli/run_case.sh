#!/usr/bin/env bash
# Runs one end-to-end case through the zorv binary and compares its stdout,
# stderr and exit status with the expectation files beside it.
#
#   run_case.sh ZORV_BINARY CASE.zorv [cross|jit]
#
# With `cross`, a case run by plain `run` (or `run --interpreter`) runs on
# the other runtime instead and only stdout and the status are compared
# (diagnostics name their runtime). With `jit`, a case run by plain `run`
# runs under `run --jit` and is compared the same way (the JIT's notice goes
# to stderr); a group's group.cmake asks for it. Cases listed in tests/cli/vm/pending.txt
# cannot run on the bytecode VM yet: their own run uses --interpreter and
# their cross run is skipped (status 77), as is that of the vm group.
#
# Files of a case <name>.zorv (all optional except the case itself):
#   <name>.args    zorv arguments, one line, shell words; {file} is the case
#                  file relative to its directory (default: run {file})
#   <name>.env     KEY=VALUE lines added to the environment (NO_COLOR=1 always)
#   <name>.setup   bash script; when present the case runs in a scratch copy
#                  of the case file, and the script runs there first (for
#                  inputs too big or odd to commit); its status 77 skips
#                  the case
#   <name>.umask   the octal umask zorv runs under (for file-mode checks)
#   <name>.ulimit  ulimit options zorv runs under, one line (for example
#                  -v 400000, for checks under a memory limit; under
#                  AddressSanitizer -v caps each allocation instead)
#   <name>.pipe    one shell command line that reads zorv's stdout (for
#                  example head -n 1); .stdout is then what it prints, and
#                  .status is still zorv's own
#   <name>.stdout, <name>.stderr, <name>.status   expectations (empty / 0)
set -uo pipefail

zorv=$1
case_path=$2
mode=${3:-}
case_dir=$(cd "$(dirname "$case_path")" && pwd)
case_file=$(basename "$case_path")
base=$case_dir/${case_file%.zorv}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

args_line='run {file}'
if [[ -f $base.args ]]; then
  args_line=$(head -n 1 "$base.args")
fi
eval "words=($args_line)"

# The case's name as the pending list writes it: <group>/<name>.
case_key=$(basename "$case_dir")/${case_file%.zorv}
pending_list=$(dirname "${BASH_SOURCE[0]}")/vm/pending.txt
is_pending=0
if [[ -f $pending_list ]] && grep -qxF "$case_key" "$pending_list"; then
  is_pending=1
fi
# Cases whose behaviour exists on one runtime only; a line may give its
# reason after the name, behind a #.
one_runtime_list=$(dirname "${BASH_SOURCE[0]}")/vm/one_runtime.txt
if [[ $mode == cross && -f $one_runtime_list ]] &&
    sed -e 's/[[:space:]]*#.*$//' "$one_runtime_list" | grep -qxF "$case_key"; then
  exit 77
fi
runs_default=0
if [[ ${words[0]:-} == run && ${words[-1]:-} == '{file}' ]]; then
  if ((${#words[@]} == 2)); then
    runs_default=1
  elif ((${#words[@]} == 3)) && [[ ${words[1]} == --interpreter ]]; then
    runs_default=2
  fi
fi
if [[ $mode == jit ]]; then
  if ((runs_default != 1 || is_pending)); then exit 77; fi
  words=(run --jit '{file}')
elif [[ $mode == cross ]]; then
  # Cases of the vm group pin behaviour of the bytecode VM alone.
  if ((runs_default == 0 || is_pending)) || [[ $(basename "$case_dir") == vm ]]; then exit 77; fi
  if ((runs_default == 1)); then words=(run --interpreter '{file}'); else words=(run '{file}'); fi
elif ((is_pending)) && [[ ${words[0]:-} == run && " ${words[*]} " != *" --interpreter "* ]]; then
  words=(run --interpreter "${words[@]:1}")
fi
# Compiled code exists only on x86-64 hosts.
if [[ " ${words[*]} " == *" --jit "* && $(uname -m) != x86_64 ]]; then exit 77; fi
args=()
for word in "${words[@]}"; do
  args+=("${word//\{file\}/$case_file}")
done

env_vars=(NO_COLOR=1)
if [[ -f $base.env ]]; then
  while IFS= read -r line || [[ -n $line ]]; do
    [[ -z $line || $line == \#* ]] && continue
    env_vars+=("$line")
  done <"$base.env"
fi

work_dir=$case_dir
if [[ -f $base.setup ]]; then
  work_dir=$scratch/work
  mkdir -p "$work_dir"
  cp "$case_path" "$work_dir/"
  (cd "$work_dir" && bash "$base.setup")
  setup_status=$?
  # 77: what the case needs is not here (a server's programs, say).
  if ((setup_status == 77)); then exit 77; fi
  if ((setup_status != 0)); then
    echo "setup script failed: $base.setup" >&2
    exit 1
  fi
fi

if [[ -f $base.umask ]]; then
  umask "$(head -n 1 "$base.umask")"
fi

# The limits go on zorv's own subshell, not on this script's comparisons.
limits=()
if [[ -f $base.ulimit ]]; then
  read -ra limits <"$base.ulimit"
fi
# AddressSanitizer (ZORV_CASE_ASAN, set by scripts/sanitize) reserves far
# more address space than any -v limit for its shadow memory and aborts at
# start under one: there the limit, in KiB, caps each allocation instead.
# The flag is for this script alone: zorv never sees it.
under_asan=${ZORV_CASE_ASAN:-}
unset ZORV_CASE_ASAN
allocation_capped=0
if [[ -n $under_asan ]] && ((${#limits[@]})); then
  kept=()
  for ((i = 0; i < ${#limits[@]}; i++)); do
    if [[ ${limits[i]} == -v && ${limits[i + 1]:-} =~ ^[0-9]+$ ]]; then
      env_vars+=("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}max_allocation_size_mb=$((limits[i + 1] / 1024))")
      allocation_capped=1
      ((i++))
    else
      kept+=("${limits[i]}")
    fi
  done
  limits=("${kept[@]}")
fi
apply_limits() {
  if ((${#limits[@]})); then ulimit "${limits[@]}"; fi
}

if [[ -f $base.pipe ]]; then
  pipe_command=$(head -n 1 "$base.pipe")
  (cd "$work_dir" && apply_limits && env "${env_vars[@]}" "$zorv" "${args[@]}" </dev/null 2>"$scratch/stderr" |
    bash -c "$pipe_command" >"$scratch/stdout"
    exit "${PIPESTATUS[0]}")
else
  (cd "$work_dir" && apply_limits && env "${env_vars[@]}" "$zorv" "${args[@]}" \
    </dev/null >"$scratch/stdout" 2>"$scratch/stderr")
fi
status=$?
# The sanitizer says so on stderr each time the cap refuses a block; the
# kernel refuses silently.
if ((allocation_capped)); then
  sed -i -E '/^==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes$/d' "$scratch/stderr"
fi

expect() {
  if [[ -f $1 ]]; then cat "$1"; fi
}

failed=0
streams=(stdout stderr)
if [[ $mode == cross || $mode == jit ]]; then streams=(stdout); fi
for stream in "${streams[@]}"; do
  if ! diff -u --label "expected $stream" --label "actual $stream" \
      <(expect "$base.$stream") "$scratch/$stream" >"$scratch/diff"; then
    cat "$scratch/diff"
    failed=1
  fi
done

expected_status=0
if [[ -f $base.status ]]; then
  expected_status=$(tr -d '[:space:]' <"$base.status")
fi
if [[ $status != "$expected_status" ]]; then
  echo "exit status: expected $expected_status, actual $status"
  failed=1
fi

if ((failed)); then
  echo "case: $case_path"
  echo "command: (cd $work_dir && ${env_vars[*]} $zorv ${args[*]})"
fi
exit $failed
