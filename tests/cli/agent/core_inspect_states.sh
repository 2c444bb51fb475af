#!/usr/bin/env bash
# `agent inspect --json` over changed fixture projects: each row plants a
# change and prints chosen parts of the report (Python expressions over
# `r`), compared with the expected lines. No credential value may appear
# anywhere in the output.
#   core_inspect_states.sh ZORV
set -uo pipefail
zorv=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/project_fixture.sh"
scratch=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$scratch"' EXIT
# The interpreter itself: a version manager's shim costs seconds a call.
py=$(python3 -c 'import sys; print(sys.executable)')
# One fixture, copied for every row.
make_agent_fixture "$scratch/template"

edit() {
  "$py" - "$1" "${2:-agent.project.json}" <<'P'
import json, sys
path = sys.argv[2]
m = json.load(open(path))
exec(sys.argv[1])
json.dump(m, open(path, "w"), indent=2)
P
}

live() {
  echo '{"provider":"openai","mode":"live","model":"gpt","base_url":"https://api.example.test/v1","api_key_env":"OPENAI_API_KEY"}' >config/model.json
}

failed=0
# row NAME PLANT EXPRESSIONS EXPECTED (EXPRESSIONS separated by ";;")
row() {
  local name=$1 plant=$2 expressions=$3 expected=$4
  local dir=$scratch/$name
  export ZORV_AGENT_TEST_CREDENTIAL_STORE=$scratch/$name.store
  cp -a "$scratch/template" "$dir"
  (cd "$dir" && eval "$plant")
  local actual
  actual=$(cd "$dir" && env -u OPENAI_API_KEY "$zorv" agent inspect --json 2>&1 >"$scratch/out"; echo "exit $?")
  if grep -q 'sk-secret' "$scratch/out"; then actual="secret shown"$'\n'$actual; fi
  actual=$("$py" -c '
import json, sys
r = json.load(open(sys.argv[1]))
for e in sys.argv[2].split(";;"):
    print(json.dumps(eval(e), sort_keys=True))' "$scratch/out" "$expressions"; echo "$actual")
  if [[ $actual != "$expected"$'\n'"exit 0" ]]; then
    printf 'row %s:\n--- expected\n%s\n--- actual\n%s\n' "$name" "$expected" "$actual"
    failed=1
  fi
}

row env_local "live; printf 'OPENAI_API_KEY=sk-secret\n' >.env.local; chmod 600 .env.local" \
  'r["external_state"]["credential"];;r["dependencies"]["unresolved"];;r["runtime"]["fixture"]' \
  '{"configured": true, "name": "OPENAI_API_KEY", "source": "project .env.local"}
[]
false'
row missing_key "live" \
  'r["external_state"]["credential"];;r["dependencies"]["unresolved"]' \
  '{"configured": false, "name": "OPENAI_API_KEY", "source": null}
["OPENAI_API_KEY: run `zorv agent auth set openai`"]'
row test_store "live; printf '{\"OPENAI_API_KEY\": \"sk-secret\"}' >\$ZORV_AGENT_TEST_CREDENTIAL_STORE" \
  'r["external_state"]["credential"]["source"]' '"OS credential store"'
row fixture 'true' \
  'r["external_state"]["credential"];;r["runtime"];;r["quillbay"];;r["external_state"]["container_runtime"]' \
  'null
{"capabilities": ["fs-read:project", "clock", "ai:configured-endpoints"], "entrypoint": "src/main.zorv", "fixture": true, "mode": "fixture", "model": "m", "provider": "fixture"}
{"configured": false, "definition": null}
"not required"'
row quillbay "echo '{\"version\":1,\"filesystem\":{\"read_only_root\":true},\"network\":{\"mode\":\"none\"}}' >q.json; edit 'm[\"runtime\"][\"quillbay\"] = \"q.json\"'" \
  'r["quillbay"];;r["external_state"]["container_runtime"]' \
  '{"configured": true, "definition": "q.json"}
"Docker or Podman required for isolated runs"'
row observability_off "echo '{\"lumbrel\":{\"enabled\":false}}' >config/obs.json; edit 'm[\"integrations\"] = {\"lumbrel\": False}; m[\"integration_configs\"] = {\"observability\": \"config/obs.json\"}'" \
  'r["external_state"]["lumbrel"];;r["integrations"]["observability"];;r["integrations"]["active"]' \
  '"disabled"
{"lumbrel": {"enabled": false}}
{"lumbrel": false}'
row observability_text "echo '{\"lumbrel\":{\"enabled\":\"true\"}}' >config/obs.json; edit 'm[\"integration_configs\"] = {\"observability\": \"config/obs.json\"}'" \
  'r["external_state"]["lumbrel"]' '"disabled"'
row observability_default "true" \
  'r["external_state"]["lumbrel"];;r["integrations"]["observability"]' \
  '"configured"
{"lumbrel": {"enabled": true}, "ostrill": {"enabled": true}}'
row mcp_servers "echo '{\"servers\":[{},{}]}' >config/mcp.json; edit 'm[\"integrations\"] = {\"mcp\": True}; m[\"integration_configs\"] = {\"mcp\": \"config/mcp.json\"}'" \
  'r["integrations"]["mcp_servers"];;r["external_state"]["mcp_endpoints"];;r["integrations"]["configuration"]' \
  '2
2
{"mcp": "config/mcp.json"}'
row mcp_servers_object "echo '{\"servers\":{\"a\":1}}' >config/mcp.json; edit 'm[\"integration_configs\"] = {\"mcp\": \"config/mcp.json\"}'" \
  'r["integrations"]["mcp_servers"]' '0'
row dependencies "mkdir -p vantry_packages/real; ln -s real vantry_packages/linked; printf '[package]\nname = \"x\"\n[dependencies]\n# zeta = {}\nlinked = { source = \"github:o/l\", commit = \"abc\" }\nmissing = { source=\"github:o/m\" }\n resource = { resource = \"r\", source = \"s\" }\n[other]\nskipped = 1\n' >vantry.toml" \
  'r["dependencies"]["declared"];;r["dependencies"]["unresolved"]' \
  '{"linked": {"commit": "abc", "installed": true, "source": "github:o/l"}, "missing": {"commit": null, "installed": false, "source": null}, "resource": {"commit": null, "installed": false, "source": "r"}}
["missing: run `vantry install`", "resource: run `vantry install`"]'
row tools "mkdir -p vantry_packages/lumbrel; touch vantry_packages/lumbrel/lumbrel.zorv; live; edit 'm[\"external_tools\"] = {\"lumbrel\": {\"command\": \"no-such-lumbrel\", \"source\": \"s\", \"commit\": \"c\", \"required_for\": [\"t\"]}, \"zed\": {\"command\": \"./no/zed\", \"source\": \"s\", \"commit\": \"c\", \"required_for\": []}, \"sh\": {\"command\": \"sh\", \"source\": \"s\", \"commit\": \"c\", \"required_for\": []}}'" \
  '{k: v["available"] for k, v in r["dependencies"]["external_tools"].items()};;r["dependencies"]["unresolved"];;r["dependencies"]["external_tools"]["lumbrel"]' \
  '{"lumbrel": true, "sh": true, "zed": false}
["OPENAI_API_KEY: run `zorv agent auth set openai`", "zed: install with `bash install.sh --group agent`"]
{"available": true, "command": "no-such-lumbrel", "commit": "c", "required_for": ["t"], "source": "s"}'
row listings "mkdir agent/tools/x; touch agent/tools/.h agent/tools/B agent/tools/a; printf 'x' >\"agent/tools/\$(printf 'n\\xff')\"" \
  'r["agent"]["tools"];;r["agent"]["skills"];;r["agent"]["knowledge"];;r["agent"]["workflows"]' \
  '{"entries": [".h", "B", "a", "n\ufffd", "x"], "path": "agent/tools"}
{"entries": [], "path": "agent/skills"}
{"configured": false, "path": "agent/knowledge"}
{"configured": false, "path": "workflows"}'
row device_side_files "ln -s /dev/zero .env.example; mkfifo vantry.toml; ln -s /dev/zero config/mcp.json; edit 'm[\"integration_configs\"] = {\"mcp\": \"config/mcp.json\", \"observability\": \"config/mcp.json\"}'" \
  'r["external_state"]["credential_names"];;r["dependencies"]["declared"];;r["integrations"]["mcp_servers"];;r["external_state"]["lumbrel"]' \
  '[]
{}
0
"configured"'

exit $failed
