#!/usr/bin/env bash
# The doctor's profile options, one row each: arguments, exit status and
# the exact output (stderr for refusals, stdout otherwise). Runs with no
# tool on PATH in a scratch folder that holds the demo pack when a row
# asks for it.
set -uo pipefail
zorv=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/plain" "$scratch/pack"
(cd "$scratch/pack" && . "$here/../packs/demo_pack.sh")
failed=0

# row DIR STATUS STREAM EXPECTED ARGS...
row() {
  local dir=$1 status=$2 stream=$3 expected=$4
  shift 4
  (cd "$scratch/$dir" && env -i PATH=/nonexistent HOME=/nonexistent NO_COLOR=1 "$zorv" "$@" \
    >"$scratch/stdout" 2>"$scratch/stderr")
  local actual=$?
  local text
  text=$(sed "s|$scratch/$dir|DIR|g" "$scratch/$stream")
  if [[ $actual != "$status" || $text != "$expected" ]]; then
    echo "doctor $*: status $actual (expected $status), $stream:"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$text")
    failed=1
  fi
}

row plain 2 stderr "[ZORVCLI001] [cli] error: Conflicting doctor profile values: --profile 'generic' and positional 'agent'." \
  doctor --profile generic agent
row plain 2 stderr "[ZORVCLI001] [cli] error: Unknown doctor profile 'nosuch'. Use \`zorv doctor --list-profiles\` to inspect available profiles." \
  doctor nosuch
row plain 0 stdout "Available doctor profiles:
- agent
- generic (default)" doctor --list-profiles --profile nosuch
row pack 0 stdout "Available doctor profiles:
- agent
- generic (default)
- lint" doctor --list-profiles
row pack 0 stdout '{
  "command": "doctor",
  "default_profile": "generic",
  "profiles": [
    "agent",
    "generic",
    "lint"
  ],
  "tool": "zorv-doctor"
}' doctor --list-profiles --json
row pack 1 stdout "DOCTOR doctor
  cwd: DIR

Agent
  FAIL Agent Project contract
        No Agent Project found; expected agent.project.json in this directory or a parent before the Git boundary.

Summary
  0 passed, 0 warnings, 1 failed, 0 skipped" doctor --profile agent agent
row plain 0 stderr "" doctor --profile generic generic

exit $failed
