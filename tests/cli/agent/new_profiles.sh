#!/usr/bin/env bash
# `agent new` for every profile, with the fixture and with a live provider
# scaffolded without a credential: the report, and a project that the
# loader accepts and the doctor finds healthy but for the pending
# credential. The basic and full trees are compared file by file.
#   new_profiles.sh ZORV
set -uo pipefail
zorv=$(realpath "$1")
# The interpreter itself: a version-manager shim costs seconds a call.
python=/usr/bin/python3
[[ -x $python ]] || python=python3
scratch=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$scratch"' EXIT
export ZORV_AGENT_TEST_CREDENTIAL_STORE=$scratch/store.json
unset OPENAI_API_KEY OPENROUTER_API_KEY DEEPSEEK_API_KEY
git init --quiet "$scratch/repo"

failed=0
complain() {
  echo "$*"
  failed=1
}

# Stand-ins for the observable tools.
mkdir -p "$scratch/bin"
for tool in lumbrel ostrill; do printf '#!/bin/sh\n' >"$scratch/bin/$tool"; done
chmod +x "$scratch/bin/"*

# The doctor's checks as "id status", one line each, once the pinned packs
# are in place as an install would leave them.
doctor_lines() {
  local pack
  for pack in $(sed -n 's/^\([a-z]*\) = { source.*/\1/p' "$1/vantry.toml"); do mkdir -p "$1/vantry_packages/$pack"; done
  (cd "$1" && PATH=$scratch/bin:$PATH "$zorv" doctor agent --json) | "$python" -c '
import json, sys
for c in json.load(sys.stdin)["checks"]:
    print(c["id"], c["status"])'
}

for profile in basic tools knowledge workflow hardened observable full; do
  for provider in fixture openai; do
    name=$profile-$provider
    extra=()
    [[ $provider == openai ]] && extra=(--no-credential)
    report=$(cd "$scratch/repo" && "$zorv" agent new "$name" --profile "$profile" --provider "$provider" "${extra[@]}" --json </dev/null)
    ready=true
    [[ $provider == openai ]] && ready=false
    expected="{
  \"contract\": \"zorv-agent-new/v1\",
  \"credential_ready\": $ready,
  \"git\": true,
  \"path\": \"$scratch/repo/$name\",
  \"profile\": \"$profile\",
  \"project\": \"$name\",
  \"provider\": \"$provider\",
  \"status\": \"created\"
}"
    [[ $report == "$expected" ]] || complain "$name report:"$'\n'"$report"
    project=$scratch/repo/$name
    [[ -e $project/.git ]] && complain "$name: nested repository"
    ls -a "$scratch/repo" | grep -q zorv-agent-stage && complain "$name: staging folder left"
    lines=$(doctor_lines "$project")
    bad=$(grep -v ' pass$' <<<"$lines")
    want=""
    [[ $provider == openai ]] && want="agent.provider.credential fail"
    [[ $bad == "$want" ]] || complain "$name doctor:"$'\n'"$lines"
    grep -q "^agent.project pass" <<<"$lines" || complain "$name: manifest not loaded"
  done
done

# The file sets of the smallest and the largest profile.
listing() { (cd "$1" && find . -type f | sort); }
basic_files="./.env.example
./.gitignore
./AGENTS.md
./README.md
./agent.project.json
./agent/AGENT.md
./agent/input.schema.json
./agent/instructions.md
./agent/manifest.json
./agent/output.schema.json
./agent/policies/capabilities.json
./agent/skills/owned-agent/SKILL.md
./config/model.json
./evals/eval.json
./schemas/agent-project.schema.json
./src/live_model.zorv
./src/main.zorv
./vantry.toml
./zorv.lock
./zorv.toml"
[[ $(listing "$scratch/repo/basic-fixture") == "$basic_files" ]] || complain "basic files:"$'\n'"$(listing "$scratch/repo/basic-fixture")"
full_extra="./agent/knowledge/example.md
./agent/tools/read-project.json
./config/mcp.json
./config/observability.json
./config/retrieval.json
./config/skellan.json
./mcp-server.json
./quillbay-image/Dockerfile
./quillbay.json
./src/integrations/lumbrel_trace.zorv
./src/integrations/mcp_adapter.zorv
./src/integrations/mcp_read.zorv
./src/integrations/retrieval_adapter.zorv
./workflows/default.json"
want=$(printf '%s\n%s\n' "$basic_files" "$full_extra" | LC_ALL=C sort)
[[ $(listing "$scratch/repo/full-fixture" | LC_ALL=C sort) == "$want" ]] || complain "full files:"$'\n'"$(listing "$scratch/repo/full-fixture")"
for dir in agent/skills agent/tools agent/knowledge agent/policies evals workflows config schemas src; do
  [[ -d $scratch/repo/basic-fixture/$dir ]] || complain "basic: no folder $dir"
done

# The starter scripts parse and check.
for script in "$scratch"/repo/full-fixture/src/*.zorv "$scratch"/repo/full-fixture/src/integrations/*.zorv; do
  (cd "$scratch/repo/full-fixture" && "$zorv" check "$script" >/dev/null 2>&1) || complain "check failed: $script"
done

# Pins, integrations and provider configuration per profile.
"$python" - "$scratch/repo" <<'P' || failed=1
import json, re, sys
root = sys.argv[1]
def pins(name):
    text = open(f"{root}/{name}/vantry.toml").read()
    return re.findall(r'^(\w+) = \{ source = "github:[\w-]+/\1", commit = "[0-9a-f]{40}" \}$', text, re.M)
def manifest(name):
    return json.load(open(f"{root}/{name}/agent.project.json"))
ok = True
def expect(what, actual, wanted):
    global ok
    if actual != wanted:
        print(f"{what}: {actual!r} != {wanted!r}")
        ok = False
base = ["briskit", "tesselkit", "eval"]
expect("basic pins", pins("basic-fixture"), base)
expect("observable pins", pins("observable-fixture"), base)
expect("tools pins", pins("tools-fixture"), base + ["mcp"])
expect("full pins", pins("full-fixture"), base + ["mcp", "rag", "dispatch", "quillbay", "skellan"])
basic = manifest("basic-fixture")
expect("basic integrations", basic["integrations"],
       {k: False for k in ["dispatch", "lumbrel", "mcp", "ostrill", "quillbay", "retrieval", "skellan"]})
expect("basic configs", (basic["integration_configs"], basic["external_tools"], basic["runtime"]["quillbay"]), ({}, {}, None))
full = manifest("full-fixture")
expect("full integrations", all(full["integrations"].values()), True)
expect("full configs", list(full["integration_configs"]), ["dispatch", "mcp", "observability", "quillbay", "retrieval", "skellan"])
expect("full tools", list(full["external_tools"]), ["lumbrel", "ostrill"])
observable = manifest("observable-fixture")
expect("observable", ([k for k, v in observable["integrations"].items() if v], list(observable["integration_configs"])),
       (["lumbrel", "ostrill"], ["observability"]))
expect("hardened quillbay", manifest("hardened-fixture")["runtime"]["quillbay"], "quillbay.json")
expect("fixture model", open(f"{root}/basic-fixture/config/model.json").read(), """{
  "allow_insecure_localhost": false,
  "api_key_env": "",
  "base_url": "",
  "contract": "zorv-briskit/model-preference/v1",
  "mode": "fixture",
  "model": "fixture-owned-agent-v1",
  "provider": "fixture"
}
""")
live = json.load(open(f"{root}/basic-openai/config/model.json"))
expect("live model", (live["mode"], live["model"], live["api_key_env"], live["base_url"].startswith("https://")),
       ("live", "gpt-5-mini", "OPENAI_API_KEY", True))
expect("fixture example", open(f"{root}/basic-fixture/.env.example").read(), "# Fixture mode requires no credentials.\n")
expect("live example", open(f"{root}/basic-openai/.env.example").read(), "OPENAI_API_KEY=\n")
for name in ["basic-fixture", "full-openai"]:
    for path in ["agent.project.json", "schemas/agent-project.schema.json", "config/model.json", "agent/manifest.json",
                 "agent/policies/capabilities.json", "evals/eval.json", "config/mcp.json", "mcp-server.json",
                 "workflows/default.json", "quillbay.json", "config/observability.json", "config/retrieval.json",
                 "config/skellan.json", "agent/input.schema.json", "agent/tools/read-project.json"]:
        try:
            json.load(open(f"{root}/{name}/{path}"))
        except FileNotFoundError:
            pass
        except ValueError as e:
            print(f"{name}/{path}: {e}")
            ok = False
# The name goes into exactly five files.
import os
holders = sorted(os.path.relpath(os.path.join(d, f), f"{root}/tools-fixture")
                 for d, _, files in os.walk(f"{root}/tools-fixture") for f in files
                 if "tools-fixture" in open(os.path.join(d, f), errors="replace").read())
expect("name holders", holders, ["README.md", "agent.project.json", "agent/AGENT.md", "agent/manifest.json", "zorv.toml"])
sys.exit(0 if ok else 1)
P
exit $failed
