#!/usr/bin/env bash
# Runs the end-to-end cases through `zorv test` on both runtimes and fails
# when a case passes on the interpreter but not on the bytecode VM.
#
#   runtime_parity.sh ZORV_BINARY
#
# Each group directory is copied to a scratch folder as its tests/ directory,
# with the snapshots of each case made from its expected output. Only
# cases run by plain `run` take part (no .args other than that, no .env,
# .setup or .pipe), and not those of tests/cli/vm/pending.txt or
# one_runtime.txt, nor the vm group. Diagnostics name their runtime, so the
# VM's snapshot says [ZORVVM001] [vm] where the interpreter's says
# [ZORVRUN001] [runtime]. Only
# `run --interpreter` type-checks first, so the snapshots leave out the
# block of type checking warnings.
set -uo pipefail

zorv=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
cli_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

listed() {
  sed -e 's/[[:space:]]*#.*$//' "$cli_dir/vm/pending.txt" "$cli_dir/vm/one_runtime.txt" 2>/dev/null |
    grep -qxF "$1"
}

plain_run() {
  local base=$1
  [[ -f $base.env || -f $base.setup || -f $base.pipe ]] && return 1
  [[ ! -f $base.args ]] && return 0
  local line
  line=$(head -n 1 "$base.args")
  [[ $line == 'run {file}' || $line == 'run --interpreter {file}' ]]
}

trimmed() { sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$1" 2>/dev/null | sed -e '/./,$!d'; }

# The stderr expectation without the warning block (its heading down to
# the empty line that ends it).
without_type_warnings() {
  awk 'skip && $0 == "" { skip = 0; next } skip { next } $0 == "Type checking warnings:" { skip = 1; next } 1' "$1"
}

# The text a child prints, as `zorv test` joins its two streams.
expected_output() {
  local out err
  out=$(trimmed "$1.stdout")
  err=$(without_type_warnings "$1.stderr" 2>/dev/null | trimmed /dev/stdin)
  if [[ -n $out && -n $err ]]; then printf '%s\n%s\n' "$out" "$err"
  elif [[ -n $out ]]; then printf '%s\n' "$out"
  else printf '%s\n' "$err"; fi
}

for group_dir in "$cli_dir"/*/; do
  group=$(basename "$group_dir")
  [[ $group == vm ]] && continue
  work=$scratch/$group
  mkdir -p "$work"
  cp -R "$group_dir" "$work/tests"
  for case_path in "$work"/tests/*.zorv; do
    [[ -e $case_path ]] || continue
    name=$(basename "$case_path" .zorv)
    base=$work/tests/$name
    if listed "$group/$name" || ! plain_run "$base"; then
      rm -f "$case_path"
      continue
    fi
    expected_output "$base" >"$base.expected"
    sed -e 's/^\[ZORVRUN001\] \[runtime\] /[ZORVVM001] [vm] /' "$base.expected" >"$base.out"
    sed -e 's/^\[ZORVVM001\] \[vm\] /[ZORVRUN001] [runtime] /' "$base.expected" >"$base.interpreter.out"
  done
done

# Groups run four at a time; the fixtures of one group run in turn.
for work in "$scratch"/*/; do
  group=$(basename "$work")
  while (($(jobs -rp | wc -l) >= 4)); do wait -n; done
  (
    cd "$work" || exit 1
    "$zorv" test --runtime interpreter >"$scratch/$group.interpreter" 2>&1
    "$zorv" test --runtime vm >"$scratch/$group.vm" 2>&1
  ) &
done
wait

failed=0
compared=0
for work in "$scratch"/*/; do
  group=$(basename "$work")
  while IFS= read -r fixture; do
    compared=$((compared + 1))
    if ! grep -qF "[✓] $fixture " "$scratch/$group.vm"; then
      echo "$group: passes on the interpreter, not on the VM: $fixture"
      awk -v head="[✗] $fixture" '$0 == head { on = 1; print; next } on && /^\[(✓|✗)\] / { exit } on' \
        "$scratch/$group.vm" | head -n 20
      failed=1
    fi
  done < <(sed -n 's/^\[✓\] \(tests\/[^ ]*\.zorv\) .*/\1/p' "$scratch/$group.interpreter")
done
echo "$compared cases that pass on the interpreter compared on the VM"
# An empty comparison means the fixtures were never run.
((compared > 0)) || failed=1
exit $failed
