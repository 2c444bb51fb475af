#!/usr/bin/env bash
# Forty `agent auth set` at once, each for its own name, into the test
# store and then into one project's .env.local: every write that reports
# "Configured" is there afterwards.
set -uo pipefail
zorv=$1
. "$(dirname "${BASH_SOURCE[0]}")/auth_fixture.sh"
count=40
project=$scratch/project
make_auth_project "$project"

# set_all LABEL [--project]: the forty runs; their outputs in $scratch/LABEL.N.
set_all() {
  local label=$1 i
  shift
  for ((i = 1; i <= count; i++)); do
    (cd "$project" && printf 'value-of-key-%s' "$i" | env -i PATH=/usr/bin:/bin HOME="$scratch/home" \
      ZORV_AGENT_TEST_CREDENTIAL_STORE="$store" "$zorv" agent auth set --name "KEY_${i}_TOKEN" --from-stdin "$@" \
      >"$scratch/$label.$i" 2>&1) &
  done
  wait
  local configured
  configured=$(cat "$scratch/$label".* | grep -c '^Configured KEY_[0-9]*_TOKEN for connector')
  [[ $configured == "$count" ]] || { echo "$label: $configured of $count runs said Configured"; failed=1; }
}

set_all store
kept=$(/usr/bin/python3 -c '
import json, sys
store = json.load(open(sys.argv[1]))
print(sum(store.get("KEY_%d_TOKEN" % i) == "value-of-key-%d" % i for i in range(1, 41)))' "$store")
[[ $kept == "$count" ]] || { echo "the store kept $kept of $count"; failed=1; }

set_all env_local --project
kept=$(grep -c '^KEY_[0-9]*_TOKEN=value-of-key-[0-9]*$' "$project/.env.local")
[[ $kept == "$count" ]] || { echo ".env.local kept $kept of $count"; failed=1; }
expect_no_staging "$scratch"
expect_no_staging "$project"
exit $failed
