#!/usr/bin/env bash
# `doctor agent --json` over mutations of the fixture project: each row
# changes the project, runs the doctor and compares the checks whose ids
# match its pattern ("id status severity observed | message" a line) and
# the exit status.
#   doctor_checks.sh ZORV
set -uo pipefail
zorv=$(realpath "$1")
# The interpreter itself: a version-manager shim costs seconds a call.
python=/usr/bin/python3
[[ -x $python ]] || python=python3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/project_fixture.sh"
scratch=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$scratch"' EXIT

# Edits agent.project.json (or the file given second) with a Python statement on `m`.
edit() {
  "$python" - "$1" "${2:-agent.project.json}" <<'P'
import json, sys
path = sys.argv[2]
m = json.load(open(path))
exec(sys.argv[1])
json.dump(m, open(path, "w"), indent=2)
P
}

live_config() {
  echo '{"provider":"openai","mode":"live","model":"m","base_url":"https://api.example.test/v1","api_key_env":"OPENAI_API_KEY"}' >config/model.json
}

checks() {
  "$python" -c '
import json, re, sys
report = json.load(sys.stdin)
print("overall", report["status"], report["profile"], report["schema_version"])
for c in report["checks"]:
    if re.search(sys.argv[1], c["id"]):
        line = " ".join([c["id"], c["status"], c["severity"], c.get("observed", "-")])
        if "message" in c: line += " | " + c["message"]
        assert c["category"] == "agent"
        print(line)' "$1"
}

failed=0
# row NAME PLANT DOCTOR_ARGS PATTERN EXPECTED_STATUS EXPECTED_LINES; ROW_ENV
# before the call adds variables to the doctor's environment.
# row NAME PLANT DOCTOR_ARGS PATTERN EXPECTED_STATUS EXPECTED_LINES
row() {
  local name=$1 plant=$2 doctor_args=$3 pattern=$4 status=$5 expected=$6
  local dir=$scratch/$name
  make_agent_fixture "$dir"
  export ZORV_AGENT_TEST_CREDENTIAL_STORE=$scratch/$name.store
  (cd "$dir" && eval "$plant")
  local actual
  actual=$(cd "$dir" && env -u OPENAI_API_KEY ${ROW_ENV:-} "$zorv" doctor agent --json $doctor_args 2>&1 >"$scratch/out"
    echo "exit $?")
  actual=$(checks "$pattern" <"$scratch/out"; echo "$actual")
  if [[ $actual != "$expected"$'\n'"exit $status" ]]; then
    printf 'row %s:\n--- expected\n%s\nexit %s\n--- actual\n%s\n' "$name" "$expected" "$status" "$actual"
    failed=1
  fi
}

row healthy ":" "" "." 0 "overall pass agent 0.1.0
agent.project pass info zorv-agent-project/v1
agent.manifest pass info present
agent.entrypoint pass info present
agent.provider pass info present
agent.evals pass info present
agent.schema pass info present
agent.security.committed-secrets pass info no secret-like values detected
agent.security.capabilities pass info fs-read:project, clock, ai:configured-endpoints"
row deep_without_pins ":" "--deep" "^agent.dependencies" 1 "overall fail agent 0.1.0
agent.dependencies fail medium one or more dependency pins are missing or mutable | Use immutable git revisions in vantry.toml."
row outside "rm -rf ./* .git" "" "." 1 "overall fail agent 0.1.0
agent.project fail high - | No Agent Project found; expected agent.project.json in this directory or a parent before the Git boundary."
row bad_contract "edit 'm[\"contract\"] = \"agent-project/v1\"; m[\"profile\"] = \"Full\"'" "" "." 1 "overall fail agent 0.1.0
agent.project fail high - | Unsupported Agent Project contract 'agent-project/v1'."
row installed_packs "mkdir -p vantry_packages/a; printf '[dependencies]\nb = { source = \"github:o/b\", commit = \"%s\" }\na = { source = \"github:o/a\", commit = \"%s\" }\n' \$(printf 'A%.0s' {1..40}) \$(printf 'f%.0s' {1..40}) >vantry.toml" \
  "--deep" "^agent.dependencies" 1 "overall fail agent 0.1.0
agent.dependencies.a pass info installed
agent.dependencies.b fail high missing | Run \`vantry install\` from the Agent Project root.
agent.dependencies pass medium all dependencies use immutable 40-character commits"
row short_pin "mkdir -p vantry_packages/a; printf '[dependencies]\na = { commit = \"%s\" }\n' \$(printf 'a%.0s' {1..39}) >vantry.toml" \
  "--deep" "^agent.dependencies$" 1 "overall fail agent 0.1.0
agent.dependencies fail medium one or more dependency pins are missing or mutable | Use immutable git revisions in vantry.toml."
row non_hex_pin "mkdir -p vantry_packages/a; printf '[dependencies]\na = { commit = \"%sg\" }\n' \$(printf 'a%.0s' {1..39}) >vantry.toml" \
  "--deep" "^agent.dependencies$" 1 "overall fail agent 0.1.0
agent.dependencies fail medium one or more dependency pins are missing or mutable | Use immutable git revisions in vantry.toml."
row external_tools "mkdir -p vantry_packages/lumbrel; touch vantry_packages/lumbrel/lumbrel.zorv; edit 'm[\"external_tools\"] = {t: {\"command\": t + \"-not-on-path\", \"source\": \"s\", \"commit\": \"c\", \"required_for\": [\"x\"]} for t in (\"ostrill\", \"lumbrel\")}'" \
  "" "^agent.external" 1 "overall fail agent 0.1.0
agent.external.lumbrel pass info lumbrel-not-on-path
agent.external.ostrill fail high missing | Install the focused ecosystem with \`bash install.sh --group agent\`."
row integrations "echo '[]' >config/mcp.json; edit 'm[\"integrations\"] = {\"retrieval\": False, \"mcp\": True}; m[\"integration_configs\"] = {\"mcp\": \"config/mcp.json\"}'" \
  "" "^agent.integration" 0 "overall pass agent 0.1.0
agent.integration.mcp pass info active and structurally valid"
row broad_capability "edit 'm[\"runtime\"][\"capabilities\"] = [\"clock\", \"all\"]'" "" "capabilities" 0 "overall warn agent 0.1.0
agent.security.capabilities warn high clock, all | Replace broad capability grants with the minimum required set."
row near_broad "edit 'm[\"runtime\"][\"capabilities\"] = [\"ALL\", \"allow_all\", \"Allow-all\"]'" "" "capabilities" 0 "overall pass agent 0.1.0
agent.security.capabilities pass info ALL, allow_all, Allow-all"
row no_capabilities "edit 'm[\"runtime\"][\"capabilities\"] = []'" "" "capabilities" 0 "overall pass agent 0.1.0
agent.security.capabilities pass info "
row empty_key_env "echo '{\"provider\":\"fixture\",\"mode\":\"fixture\",\"model\":\"m\",\"api_key_env\":\"\"}' >config/model.json" \
  "" "credential" 0 "overall pass agent 0.1.0"
row credential_missing "live_config" "" "credential" 1 "overall fail agent 0.1.0
agent.provider.credential fail high missing | Run \`zorv agent auth set openai\` to save it securely."
ROW_ENV=OPENAI_API_KEY=sk-env row credential_env "live_config" "" "credential" 0 "overall pass agent 0.1.0
agent.provider.credential pass info configured via environment"
row credential_env_local "live_config; echo OPENAI_API_KEY=sk-local >.env.local; chmod 600 .env.local" "" "credential" 0 "overall pass agent 0.1.0
agent.provider.credential pass info configured via project .env.local"
row credential_private "live_config; echo OPENAI_API_KEY=sk-local >.env.local; chmod 640 .env.local; echo '{\"OPENAI_API_KEY\": \"sk-store\"}' >\"\$ZORV_AGENT_TEST_CREDENTIAL_STORE\"" "" "credential" 1 "overall fail agent 0.1.0
agent.provider.credential fail high unavailable | $scratch/credential_private/.env.local must be private (chmod 600) before Zorv will read it."
row credential_store "live_config; echo '{\"OPENAI_API_KEY\": \"sk-store\"}' >\"\$ZORV_AGENT_TEST_CREDENTIAL_STORE\"" "" "credential" 0 "overall pass agent 0.1.0
agent.provider.credential pass info configured via OS credential store"
exit $failed
