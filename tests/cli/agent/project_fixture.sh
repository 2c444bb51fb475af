# Sourced by .setup files and table scripts: make_agent_fixture DIR writes
# the smallest healthy fixture project into DIR (a Git repository holding
# the basic manifest with no integrations and every path it names).
make_agent_fixture() {
  local dir=$1
  mkdir -p "$dir"/{agent/skills,agent/tools,agent/knowledge,agent/policies,evals,workflows,config,schemas,src}
  git -C "$dir" init --quiet
  cat >"$dir/agent.project.json" <<'J'
{
  "contract": "zorv-agent-project/v1",
  "schema": "schemas/agent-project.schema.json",
  "name": "demo",
  "profile": "basic",
  "agent": {
    "definition": "agent/AGENT.md",
    "manifest": "agent/manifest.json",
    "instructions": "agent/instructions.md",
    "skills": "agent/skills",
    "tools": "agent/tools",
    "knowledge": "agent/knowledge",
    "policies": "agent/policies",
    "evals": "evals/eval.json",
    "workflows": "workflows"
  },
  "runtime": {
    "entrypoint": "src/main.zorv",
    "provider_config": "config/model.json",
    "capabilities": ["fs-read:project", "clock", "ai:configured-endpoints"],
    "quillbay": null
  },
  "integrations": {},
  "integration_configs": {},
  "external_tools": {}
}
J
  echo '{"type": "object"}' >"$dir/schemas/agent-project.schema.json"
  echo '# demo' >"$dir/agent/AGENT.md"
  echo '# Instructions' >"$dir/agent/instructions.md"
  echo '{"type": "object"}' >"$dir/agent/input.schema.json"
  echo '{"type": "object"}' >"$dir/agent/output.schema.json"
  cat >"$dir/agent/manifest.json" <<'J'
{"schema_version": "zorv-agent-package/v1", "name": "demo", "instructions": "instructions.md", "input_schema": "input.schema.json", "output_schema": "output.schema.json"}
J
  echo '{"name": "eval", "tests": []}' >"$dir/evals/eval.json"
  echo 'println("fixture")' >"$dir/src/main.zorv"
  echo '{"provider":"fixture","mode":"fixture","model":"m"}' >"$dir/config/model.json"
}
