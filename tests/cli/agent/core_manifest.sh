#!/usr/bin/env bash
# Loading the fixture project after one change each: every row plants its
# change, runs `agent inspect` and compares standard error (the first
# problem's message) and the exit status; standard output must stay empty when it fails.
#   core_manifest.sh ZORV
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
export ZORV_AGENT_TEST_CREDENTIAL_STORE=$scratch/store.json

# Runs a Python statement on `m`, the parsed agent.project.json (or the
# file given second), and writes it back.
edit() {
  "$py" - "$1" "${2:-agent.project.json}" <<'P'
import json, sys
path = sys.argv[2]
m = json.load(open(path))
exec(sys.argv[1])
json.dump(m, open(path, "w"), indent=2)
P
}

failed=0
# row NAME PLANT STATUS MESSAGE: the message may hold {root}.
row() {
  local name=$1 plant=$2 status=$3 expected=$4
  local dir=$scratch/$name
  cp -a "$scratch/template" "$dir"
  (cd "$dir" && eval "$plant")
  local actual
  actual=$(cd "$dir" && "$zorv" agent inspect 2>&1 >"$scratch/out"; echo "exit $?")
  expected=${expected//\{root\}/$dir}
  if [[ $status != 0 && -s $scratch/out ]]; then actual="stdout not empty"$'\n'$actual; fi
  expected="${expected:+$expected$'\n'}exit $status"
  if [[ $actual != "$expected" ]]; then
    printf 'row %s:\n--- expected\n%s\n--- actual\n%s\n' "$name" "$expected" "$actual"
    failed=1
  fi
}

row contract_and_profile "edit 'm[\"contract\"] = \"agent-project/v1\"; m[\"profile\"] = \"Full\"'" 2 \
  "Unsupported Agent Project contract 'agent-project/v1'."
row profile_case "edit 'm[\"profile\"] = \"Full\"'" 2 "Unknown Agent Project profile 'Full'."
row bad_name "edit 'm[\"name\"] = \"my agent\"'" 2 "Agent name must contain only letters, numbers, '-' or '_'."
row mcp_unconfigured "edit 'm[\"integrations\"] = {\"mcp\": True}'" 2 "Active integration 'mcp' has no configuration path."
row unknown_inactive "edit 'm[\"integrations\"] = {\"zeta\": False}'" 0 ""
row unknown_active "edit 'm[\"integrations\"] = {\"zeta\": True}'" 2 "Unknown Agent Project integration 'zeta'."
row mcp_config_dir "mkdir -p config/mcp; edit 'm[\"integrations\"] = {\"mcp\": True}; m[\"integration_configs\"] = {\"mcp\": \"config/mcp\"}'" 2 \
  "Referenced path is not a file: config/mcp"
row mcp_config_bad_json "echo '{' >config/mcp.json; edit 'm[\"integrations\"] = {\"mcp\": True}; m[\"integration_configs\"] = {\"mcp\": \"config/mcp.json\"}'" 2 \
  "Malformed mcp configuration: EOF while parsing an object at line 2 column 0"
row mcp_config_null "echo null >config/mcp.json; edit 'm[\"integrations\"] = {\"mcp\": True}; m[\"integration_configs\"] = {\"mcp\": \"config/mcp.json\"}'" 0 ""
row observability_shared "echo '[' >config/obs.json; edit 'm[\"integrations\"] = {\"ostrill\": True, \"lumbrel\": True}; m[\"integration_configs\"] = {\"observability\": \"config/obs.json\"}'" 2 \
  "Malformed lumbrel configuration: EOF while parsing a value at line 2 column 0"
row live_http "echo '{\"provider\":\"openai\",\"mode\":\"live\",\"model\":\"m\",\"base_url\":\"http://localhost:8080/v1\",\"api_key_env\":\"OPENAI_API_KEY\"}' >config/model.json" 2 \
  "Provider base_url must use HTTPS; loopback HTTP requires allow_insecure_localhost."
row quillbay_float "echo '{\"version\":1.0}' >quillbay.json; edit 'm[\"runtime\"][\"quillbay\"] = \"quillbay.json\"'" 2 \
  "Quillbay definition requires version 1 or schema quillbay-definition/v2alpha1."
row quillbay_network "echo '{\"version\":1,\"filesystem\":{\"read_only_root\":true},\"network\":{\"mode\":\"host\"}}' >quillbay.json; edit 'm[\"runtime\"][\"quillbay\"] = \"quillbay.json\"'" 2 \
  "Generated hardened Agent Projects require Quillbay network.mode 'none'."
row quillbay_v2_root "echo '{\"schema\":\"quillbay-definition/v2alpha1\",\"requirements\":{\"network\":{\"mode\":\"none\"}}}' >quillbay.json; edit 'm[\"runtime\"][\"quillbay\"] = \"quillbay.json\"'" 2 \
  "Quillbay definition must keep filesystem.read_only_root enabled."
row quillbay_both_forms "echo '{\"version\":1,\"schema\":\"quillbay-definition/v2alpha1\",\"filesystem\":{\"read_only_root\":true},\"network\":{\"mode\":\"none\"}}' >quillbay.json; edit 'm[\"runtime\"][\"quillbay\"] = \"quillbay.json\"'" 0 ""
row no_integrations "edit 'del m[\"integrations\"]'" 2 \
  "Malformed Agent Project manifest: missing field \`integrations\` at line 29 column 1"
row optional_maps "edit 'del m[\"integration_configs\"]; del m[\"external_tools\"]; del m[\"runtime\"][\"quillbay\"]; m[\"extra\"] = 1'" 0 ""
row no_schema_key "edit 'del m[\"schema\"]'; mv schemas/agent-project.schema.json schemas/other.json" 2 \
  "Referenced path is missing: schemas/agent-project.schema.json"
row repeated_key "sed -i 's/\"name\": \"demo\",/\"name\": \"demo\", \"name\": \"demo\",/' agent.project.json" 2 \
  "Malformed Agent Project manifest: duplicate field \`name\` at line 4 column 24"
row repeated_map_key "sed -i 's/\"integrations\": {}/\"integrations\": {\"mcp\": true, \"mcp\": false}/' agent.project.json" 0 ""
row wrong_type "sed -i 's/\"integrations\": {}/\"integrations\": {\"mcp\": \"yes\"}/' agent.project.json" 2 \
  "Malformed Agent Project manifest: invalid type: a string, expected a boolean at line 23 column 31"
row required_for_text "edit 'm[\"external_tools\"] = {\"t\": {\"command\": \"t\", \"source\": \"s\", \"commit\": \"c\", \"required_for\": \"x\"}}'" 2 \
  "Malformed Agent Project manifest: invalid type: a string, expected a sequence of strings at line 34 column 25"
row trailing_text "echo x >>agent.project.json" 2 \
  "Malformed Agent Project manifest: syntax error while parsing value - invalid literal; expected end of input at line 27 column 1"
row not_utf8 "printf '\\xff' >>agent.project.json" 5 "stream did not contain valid UTF-8"
row escapes_parent "edit 'm[\"agent\"][\"definition\"] = \"agent/../agent/AGENT.md\"'" 2 \
  "Agent Project path escapes the project: agent/../agent/AGENT.md"
row escapes_absolute "edit 'm[\"runtime\"][\"entrypoint\"] = \"/etc/hostname\"'" 2 \
  "Agent Project path escapes the project: /etc/hostname"
row escapes_link "ln -s /etc/hostname src/outside.zorv; edit 'm[\"runtime\"][\"entrypoint\"] = \"src/outside.zorv\"'" 2 \
  "Agent Project path escapes the project: src/outside.zorv"
row dot_component "edit 'm[\"runtime\"][\"entrypoint\"] = \"./src/main.zorv\"'" 0 ""
row missing_file "rm agent/AGENT.md" 2 "Referenced path is missing: agent/AGENT.md"
row skills_file "rmdir agent/skills; touch agent/skills" 2 "Referenced path is not a directory: agent/skills"
row evals_dir "rm evals/eval.json; mkdir evals/eval.json" 2 "Referenced path is not a file: evals/eval.json"
row package_version "edit 'm[\"schema_version\"] = \" zorv-agent-package/v1\"' agent/manifest.json" 2 \
  "Unsupported Agent package schema_version."
row package_array "echo '[]' >agent/manifest.json" 2 "Agent package manifest requires a non-empty 'schema_version' string."
row package_escape "edit 'm[\"instructions\"] = \"../AGENTS.md\"' agent/manifest.json; touch AGENTS.md" 2 \
  "Agent package path escapes its package: ../AGENTS.md"
row package_missing "edit 'm[\"input_schema\"] = \"none.json\"' agent/manifest.json" 2 \
  "Agent package path is missing: none.json"
row package_roundtrip "mkdir agent/sub; edit 'm[\"instructions\"] = \"sub/../instructions.md\"' agent/manifest.json" 0 ""
row package_dir "mkdir agent/in; edit 'm[\"input_schema\"] = \"in\"' agent/manifest.json" 2 \
  "Agent package path escapes its package: in"
row provider_not_object "echo '[1]' >config/model.json" 2 "Provider configuration requires a non-empty 'provider' string."
row provider_unknown "echo '{\"provider\":\" openai\",\"mode\":\"live\",\"model\":\"m\"}' >config/model.json" 2 \
  "Unsupported provider ' openai'."
row provider_mode_case "echo '{\"provider\":\"openai\",\"mode\":\"Live\",\"model\":\"m\"}' >config/model.json" 2 \
  "Provider configuration mode must be 'fixture' or 'live'."
row provider_mode_blank "echo '{\"provider\":\"openai\",\"mode\":\" \",\"model\":\"m\"}' >config/model.json" 2 \
  "Provider configuration requires a non-empty 'mode' string."
row provider_inconsistent "echo '{\"provider\":\"openai\",\"mode\":\"fixture\",\"model\":\"m\"}' >config/model.json" 2 \
  "Provider configuration uses an inconsistent provider and mode."
row provider_key_case "echo '{\"provider\":\"openai\",\"mode\":\"live\",\"model\":\"m\",\"base_url\":\"https://x.test/v1\",\"api_key_env\":\"openai_key\"}' >config/model.json" 2 \
  "Provider configuration api_key_env must be an uppercase environment variable name."
row provider_userinfo "echo '{\"provider\":\"openai\",\"mode\":\"live\",\"model\":\"m\",\"base_url\":\"https://u@x.test/v1\",\"api_key_env\":\"K_1\"}' >config/model.json" 2 \
  "Provider base_url may not contain credentials, query parameters, or fragments."
row provider_loopback "echo '{\"provider\":\"custom\",\"mode\":\"live\",\"model\":\"m\",\"base_url\":\"http://127.0.0.1:9/v1\",\"api_key_env\":\"1_\",\"allow_insecure_localhost\":true}' >config/model.json" 0 ""
row provider_loopback_text "echo '{\"provider\":\"custom\",\"mode\":\"live\",\"model\":\"m\",\"base_url\":\"http://127.0.0.1:9/v1\",\"api_key_env\":\"K\",\"allow_insecure_localhost\":\"true\"}' >config/model.json" 2 \
  "Provider base_url must use HTTPS; loopback HTTP requires allow_insecure_localhost."
row provider_loopback_no_port "echo '{\"provider\":\"custom\",\"mode\":\"live\",\"model\":\"m\",\"base_url\":\"http://localhost/v1\",\"api_key_env\":\"K\",\"allow_insecure_localhost\":true}' >config/model.json" 2 \
  "Provider base_url must use HTTPS; loopback HTTP requires allow_insecure_localhost."
row provider_scheme_case "echo '{\"provider\":\"openai\",\"mode\":\"live\",\"model\":\"m\",\"base_url\":\"HTTPS://x.test/v1\",\"api_key_env\":\"K\"}' >config/model.json" 2 \
  "Provider base_url must use HTTPS; loopback HTTP requires allow_insecure_localhost."
row provider_unreadable "rm config/model.json; mkdir config/model.json" 2 "Referenced path is not a file: config/model.json"
row provider_malformed "echo '{\"provider\": 1,}' >config/model.json" 2 \
  "Malformed provider configuration: syntax error while parsing object key - unexpected '}'; expected string literal at line 1 column 16"

exit $failed
