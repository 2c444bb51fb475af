#!/usr/bin/env bash
# `agent run --json` through the integration adapters: each row switches
# integrations on, plants stand-in project scripts and packs, and compares
# the entrypoint's arguments (the prompt with its context), the run's
# integration records and what the unrestricted stand-ins logged, or the
# error and exit status. {root} stands for the project root, {zorv} for
# the binary.
#   run_integrations.sh ZORV
set -uo pipefail
zorv=$1
source "$(dirname "$0")/run_fixture.sh"
py=/usr/bin/python3
export ZORV_AGENT_TEST_CREDENTIAL_STORE=$store
unset CUSTOM_API_KEY

# F with one configuration file for every integration, and in each pack
# directory a module naming that directory, so a script shows its module
# path.
t=$scratch/template
make_run_fixture "$t"
mkdir -p "$t/src/integrations"
echo '{}' >"$t/config/integration.json"
for pack in tesselkit mcp rag dispatch briskit skellan; do
  mkdir -p "$t/vantry_packages/$pack"
  echo "export let origin = \"$pack\"" >"$t/vantry_packages/$pack/probe.zorv"
done

# enable NAME... : those integrations true (NAME:false for false), each
# configured; run inside the project.
enable() {
  "$py" - "$@" <<'P'
import json, sys
m = json.load(open("agent.project.json"))
m["integrations"] = {}
for word in sys.argv[1:]:
    name, _, value = word.partition(":")
    m["integrations"][name] = value != "false"
keys = {"mcp": "mcp", "retrieval": "retrieval", "dispatch": "dispatch", "skellan": "skellan",
        "lumbrel": "observability", "ostrill": "observability"}
m["integration_configs"] = {keys[n]: "config/integration.json" for n in m["integrations"]}
json.dump(m, open("agent.project.json", "w"), indent=2)
P
}
# script NAME TEXT: src/integrations/NAME.zorv; pack PACK FILE TEXT.
script() { printf '%s\n' "$2" >"src/integrations/$1.zorv"; }
pack() { printf '%s\n' "$3" >"vantry_packages/$1/$2"; }
# What the report holds: the entrypoint's output and the records; on a
# failure the error report's message and exit code.
render() {
  "$py" - "$@" <<'P'
import json, sys
out, err, status = sys.argv[1], sys.argv[2], int(sys.argv[3])
if status == 0:
    report = json.load(open(out))
    print("output:" + report["output"])
    print("records:" + json.dumps(report["integrations"], sort_keys=True, separators=(",", ":"), ensure_ascii=False))
else:
    text = open(err).read()
    try:
        error = json.loads(text)
        print("error:" + error["message"] + " (" + str(error["exit_code"]) + ")")
    except ValueError:
        print("stderr:" + text)
print("exit %d" % status)
P
}

# row NAME INTEGRATIONS PLANT ARGS EXPECTED: INTEGRATIONS are enable's
# words, PLANT shell text run in the project, ARGS the words after
# `agent run --json`; EXPECTED as render prints it, then the lines of
# probe.log (what unrestricted stand-ins appended) as "log:" lines.
row() {
  local name=$1 integrations=$2 plant=$3 args=$4 expected=$5
  local dir=$scratch/$name
  cp -a "$t" "$dir"
  (cd "$dir" && enable $integrations && eval "$plant")
  local words
  eval "words=($args)"
  local actual
  actual=$(cd "$dir" && "$zorv" agent run --json "${words[@]}" >"$scratch/out" 2>"$scratch/err"
    render "$scratch/out" "$scratch/err" $?
    [[ -f probe.log ]] && sed 's/^/log:/' probe.log)
  expected=${expected//\{root\}/$dir}
  expected=${expected//\{zorv\}/$zorv}
  if [[ $actual != "$expected" ]]; then
    printf 'row %s:\n--- expected\n%s\n--- actual\n%s\n' "$name" "$expected" "$actual"
    failed=1
  fi
}

# Stand-ins used by several rows.
mcp_ok='script mcp_adapter "println(\"adapter log\")"
script mcp_read "from probe import origin
println(\"read log\")
println(to_json({\"ok\": true, \"content\": origin + \" \" + to_json(args())}))"'
lumbrel_ok='script lumbrel_trace "println(\"trace log\")
println(to_json({\"ok\": true, \"record\": {\"x\": 1}}))"'
# The rag pack logs each call; its query answers with the question.
rag_ok='pack rag main.zorv "from probe import origin
append_file(\"probe.log\", \"rag \" + origin + \" \" + to_json(args()) + \"\\n\")
if args()[0] == \"query\" {
  println(\"query log\")
  println(to_json({\"answer\": \"A\", \"question\": args()[2]}))
} else {
  println(\"ingested\")
}"'
# The retrieval adapter's summary is the text it was given.
retrieval_ok='script retrieval_adapter "from probe import origin
println(to_json({\"ok\": true, \"context\": {\"summary\": origin + \": \" + args()[0], \"citations\": [{\"b\": 1, \"a\": \"doc.md\"}]}}))"'
dispatch_ok='pack dispatch dispatch.zorv "from probe import origin
let seen = [origin, env(\"MERROW_OFFLINE_FIXTURE\"), env(\"MERROW_ROOT\"), env(\"BRISKIT_PATH\"), env(\"ZORV_BIN\"), env(\"ZORV_MODULE_PATH\")]
append_file(\"probe.log\", \"dispatch \" + to_json(seen) + \" \" + to_json(args()) + \"\\n\")
println(\"dropped\")"'
skellan_ok='pack skellan main.zorv "from probe import origin
let seen = [origin, env(\"SKELLAN_ROOT\"), env(\"SKELLAN_STATE_ROOT\"), env(\"SKELLAN_BRISKIT_PATH\"), env(\"SKELLAN_TESSELKIT_PATH\"), env(\"ZORV_BIN\")]
append_file(\"probe.log\", \"skellan \" + to_json(seen) + \" \" + to_json(args()) + \"\\n\")
println(\"mission log\")
println(to_json({\"ok\": true, \"output_text\": \"done\", \"provider\": \"p\", \"model\": \"m\", \"usage\": {\"tokens\": 3}, \"extra\": 1}))"'
heading='\n\nRepository integration context:\n'

row none "" "" hi 'output:["hi"]
records:{}
exit 0'
row inactive_and_unknown_ignored "mcp:false retrieval:false" "" hi 'output:["hi"]
records:{}
exit 0'
row lumbrel "lumbrel" "$lumbrel_ok" hi 'output:["hi"]
records:{"lumbrel":{"adapter":"tesselkit/lumbrel","fixture_delivery":"local-only","record":{"x":1},"status":"prepared"}}
exit 0'
row lumbrel_no_record "lumbrel" 'script lumbrel_trace "println(\"{\\\"ok\\\": true}\")"' hi 'output:["hi"]
records:{"lumbrel":{"adapter":"tesselkit/lumbrel","fixture_delivery":"local-only","record":null,"status":"prepared"}}
exit 0'
row lumbrel_ok_not_true "lumbrel" 'script lumbrel_trace "println(\"{\\\"ok\\\": \\\"true\\\"}\")"' hi \
  'error:Tesselkit could not create the Lumbrel trace record. (1)
exit 1'
row lumbrel_not_json "lumbrel" 'script lumbrel_trace "println(\"done\")"' hi \
  'error:Lumbrel trace adapter result was not valid JSON. (1)
exit 1'
row lumbrel_missing "lumbrel" "" hi 'error:Integration entrypoint is missing: {root}/src/integrations/lumbrel_trace.zorv (1)
exit 1'
row mcp "mcp" "$mcp_ok" hi "output:[\"hi${heading}MCP read_project_docs result: mcp []\"]
records:{\"mcp\":{\"provider\":\"mcp\",\"status\":\"pass\",\"tool\":\"read_project_docs\",\"transport\":\"local\"}}
exit 0"
long=$(printf 'y%.0s' {1..1300})
row mcp_long_content "mcp" "$mcp_ok"'
script mcp_read "println(to_json({\"ok\": true, \"content\": repeat(\"y\", 1300)}))"' hi \
  "output:[\"hi${heading}MCP read_project_docs result: ${long:0:1200}…\"]
records:{\"mcp\":{\"provider\":\"mcp\",\"status\":\"pass\",\"tool\":\"read_project_docs\",\"transport\":\"local\"}}
exit 0"
row mcp_no_content "mcp" "$mcp_ok"'
script mcp_read "println(\"{\\\"ok\\\": true, \\\"content\\\": 7}\")"' hi \
  "output:[\"hi${heading}MCP read_project_docs result: \"]
records:{\"mcp\":{\"provider\":\"mcp\",\"status\":\"pass\",\"tool\":\"read_project_docs\",\"transport\":\"local\"}}
exit 0"
# The adapter runs on the SDK's module path, sandboxed: a refused call
# fails the run with the child's standard error.
row mcp_adapter_fails "mcp" "$mcp_ok"'
script mcp_adapter "from probe import origin
eprint(\"  adapter on \" + origin + \"  \")
exit(3)"' hi 'error:adapter on tesselkit (1)
exit 1'
row mcp_adapter_stdout_only "mcp" "$mcp_ok"'
script mcp_adapter "println(\"only out\")
exit(2)"' hi 'error:only out (1)
exit 1'
row mcp_read_missing "mcp" "$mcp_ok; rm src/integrations/mcp_read.zorv" hi \
  'error:Integration entrypoint is missing: {root}/src/integrations/mcp_read.zorv (1)
exit 1'
row mcp_read_is_dir "mcp" "$mcp_ok; rm src/integrations/mcp_read.zorv; mkdir src/integrations/mcp_read.zorv" hi \
  'error:Integration entrypoint is missing: {root}/src/integrations/mcp_read.zorv (1)
exit 1'
# "[runtime]": the tree-walking interpreter ran it.
row mcp_read_sandboxed "mcp" "$mcp_ok"'
script mcp_read "println(env(\"HOME\"))"' hi 'error:[ZORVRUN001] [runtime] Runtime Error: Capability denied: env-read required for env; rerun with --allow-env-read
  --> 0:0
   = help: Rerun with the required --allow-* flag, or remove the host-effect operation. (1)
exit 1'
row mcp_read_refused "mcp" "$mcp_ok"'
script mcp_read "println(\"{\\\"ok\\\": false}\")"' hi 'error:The project-local MCP read tool failed. (1)
exit 1'
row mcp_read_not_json "mcp" "$mcp_ok"'
script mcp_read "println(\"{\")"' hi 'error:MCP tool result was not valid JSON. (1)
exit 1'
row mcp_pack_missing "mcp" "$mcp_ok; rm -r vantry_packages/mcp" hi \
  'error:mcp is not installed. Run `vantry install` from the Agent Project root. (1)
exit 1'
row retrieval "retrieval mcp:false" "$rag_ok; $retrieval_ok" '-- "-q x"' \
  "output:[\"-q x${heading}RAG retrieval context: tesselkit: query log\\n{\\\"answer\\\":\\\"A\\\",\\\"question\\\":\\\"-q x\\\"}\\nCitations: [{\\\"a\\\":\\\"doc.md\\\",\\\"b\\\":1}]\"]
records:{\"retrieval\":{\"adapter\":\"tesselkit\",\"citations\":[{\"a\":\"doc.md\",\"b\":1}],\"provider\":\"zorv-rag\",\"status\":\"pass\"}}
exit 0
log:rag rag [\"ingest\",\"--path\",\"./agent/knowledge\",\"--recursive\",\"true\",\"--namespace\",\"owned-agent\"]
log:rag rag [\"query\",\"--question\",\"-q x\",\"--namespace\",\"owned-agent\"]"
row retrieval_empty_answer_no_context "retrieval" "$rag_ok"'
pack rag main.zorv "println(\"{\\\"answer\\\": \\\"\\\"}\")"
script retrieval_adapter "println(\"{\\\"ok\\\": true, \\\"context\\\": {\\\"citations\\\": {}}}\")"' hi \
  "output:[\"hi${heading}RAG retrieval context: \\nCitations: []\"]
records:{\"retrieval\":{\"adapter\":\"tesselkit\",\"citations\":[],\"provider\":\"zorv-rag\",\"status\":\"pass\"}}
exit 0"
row retrieval_no_answer "retrieval" "$retrieval_ok"'
pack rag main.zorv "println(\"{\\\"answer\\\": null}\")"' hi 'error:RAG returned no answer. (1)
exit 1'
row retrieval_refused "retrieval" "$rag_ok"'
script retrieval_adapter "println(\"{\\\"ok\\\": 1}\")"' hi 'error:Tesselkit rejected the RAG retrieval result. (1)
exit 1
log:rag rag ["ingest","--path","./agent/knowledge","--recursive","true","--namespace","owned-agent"]
log:rag rag ["query","--question","hi","--namespace","owned-agent"]'
row retrieval_query_not_json "retrieval" "$retrieval_ok"'
pack rag main.zorv "println(\"words\")"' hi 'error:RAG query result was not valid JSON. (1)
exit 1'
row retrieval_pack_missing "retrieval" "$rag_ok; $retrieval_ok; rm -r vantry_packages/rag" hi \
  'error:rag is not installed. Run `vantry install` from the Agent Project root. (1)
exit 1'
row dispatch "dispatch" "$dispatch_ok" hi "output:[\"hi${heading}Dispatch completed the repository-owned workflow and wrote resumable evidence under .merrow-runs.\"]
records:{\"dispatch\":{\"artifacts\":\".merrow-runs\",\"engine\":\"dispatch\",\"status\":\"pass\"}}
exit 0
log:dispatch [\"dispatch\",\"true\",\"{root}/vantry_packages/dispatch\",\"{root}/vantry_packages/briskit\",\"{zorv}\",\"{root}/vantry_packages/dispatch\"] [\"demo\",\"hi\",\"--workflow-file\",\"workflows/default.json\",\"--yes\",\"--non-interactive\",\"--output-root\",\".merrow-runs\"]"
row dispatch_no_briskit "dispatch" "$dispatch_ok; rm -r vantry_packages/briskit" hi \
  'error:briskit is not installed. Run `vantry install` from the Agent Project root. (1)
exit 1'
row dispatch_fails "dispatch" 'pack dispatch dispatch.zorv "eprint(\"workflow broke\")
exit(1)"' hi 'error:workflow broke (1)
exit 1'
row skellan "skellan" "$skellan_ok" hi "output:[\"hi${heading}Skellan mission adapter result: done\"]
records:{\"skellan\":{\"mode\":\"fixture\",\"model\":\"m\",\"provider\":\"p\",\"status\":\"pass\",\"usage\":{\"tokens\":3}}}
exit 0
log:skellan [\"skellan\",\"{root}/vantry_packages/skellan\",\"{root}/.skellan\",\"{root}/vantry_packages/briskit\",\"{root}/vantry_packages/tesselkit\",\"{zorv}\"] [\"chat\",\"hi\",\"--fixture\",\"--json\"]"
long=$(printf 's%.0s' {1..900})
row skellan_long_bare "skellan" 'pack skellan main.zorv "println(to_json({\"ok\": true, \"output_text\": repeat(\"s\", 900)}))"' hi \
  "output:[\"hi${heading}Skellan mission adapter result: ${long:0:800}…\"]
records:{\"skellan\":{\"mode\":\"fixture\",\"model\":null,\"provider\":null,\"status\":\"pass\",\"usage\":null}}
exit 0"
row skellan_refused "skellan" 'pack skellan main.zorv "println(\"{\\\"ok\\\": false, \\\"output_text\\\": \\\"x\\\"}\")"' hi \
  'error:Skellan fixture execution failed. (1)
exit 1'
row skellan_no_briskit "skellan" "$skellan_ok; rm -r vantry_packages/briskit" hi \
  'error:briskit is not installed. Run `vantry install` from the Agent Project root. (1)
exit 1'
row mcp_and_skellan "skellan mcp" "$mcp_ok; $skellan_ok; rm probe.log 2>/dev/null" hi \
  "output:[\"hi${heading}MCP read_project_docs result: mcp []\\n\\nSkellan mission adapter result: done\"]
records:{\"mcp\":{\"provider\":\"mcp\",\"status\":\"pass\",\"tool\":\"read_project_docs\",\"transport\":\"local\"},\"skellan\":{\"mode\":\"fixture\",\"model\":\"m\",\"provider\":\"p\",\"status\":\"pass\",\"usage\":{\"tokens\":3}}}
exit 0
log:skellan [\"skellan\",\"{root}/vantry_packages/skellan\",\"{root}/.skellan\",\"{root}/vantry_packages/briskit\",\"{root}/vantry_packages/tesselkit\",\"{zorv}\"] [\"chat\",\"hi\",\"--fixture\",\"--json\"]"
# All five, in the fixed order; the prompt every pack gets is the bare one.
row all_in_order "skellan lumbrel dispatch retrieval mcp" "$mcp_ok; $rag_ok; $retrieval_ok; $dispatch_ok; $skellan_ok; $lumbrel_ok" hi \
  "output:[\"hi${heading}MCP read_project_docs result: mcp []\\n\\nRAG retrieval context: tesselkit: query log\\n{\\\"answer\\\":\\\"A\\\",\\\"question\\\":\\\"hi\\\"}\\nCitations: [{\\\"a\\\":\\\"doc.md\\\",\\\"b\\\":1}]\\n\\nDispatch completed the repository-owned workflow and wrote resumable evidence under .merrow-runs.\\n\\nSkellan mission adapter result: done\"]
records:{\"dispatch\":{\"artifacts\":\".merrow-runs\",\"engine\":\"dispatch\",\"status\":\"pass\"},\"lumbrel\":{\"adapter\":\"tesselkit/lumbrel\",\"fixture_delivery\":\"local-only\",\"record\":{\"x\":1},\"status\":\"prepared\"},\"mcp\":{\"provider\":\"mcp\",\"status\":\"pass\",\"tool\":\"read_project_docs\",\"transport\":\"local\"},\"retrieval\":{\"adapter\":\"tesselkit\",\"citations\":[{\"a\":\"doc.md\",\"b\":1}],\"provider\":\"zorv-rag\",\"status\":\"pass\"},\"skellan\":{\"mode\":\"fixture\",\"model\":\"m\",\"provider\":\"p\",\"status\":\"pass\",\"usage\":{\"tokens\":3}}}
exit 0
log:rag rag [\"ingest\",\"--path\",\"./agent/knowledge\",\"--recursive\",\"true\",\"--namespace\",\"owned-agent\"]
log:rag rag [\"query\",\"--question\",\"hi\",\"--namespace\",\"owned-agent\"]
log:dispatch [\"dispatch\",\"true\",\"{root}/vantry_packages/dispatch\",\"{root}/vantry_packages/briskit\",\"{zorv}\",\"{root}/vantry_packages/dispatch\"] [\"demo\",\"hi\",\"--workflow-file\",\"workflows/default.json\",\"--yes\",\"--non-interactive\",\"--output-root\",\".merrow-runs\"]
log:skellan [\"skellan\",\"{root}/vantry_packages/skellan\",\"{root}/.skellan\",\"{root}/vantry_packages/briskit\",\"{root}/vantry_packages/tesselkit\",\"{zorv}\"] [\"chat\",\"hi\",\"--fixture\",\"--json\"]"
# A later failure discards what the earlier adapters made.
row later_failure "mcp lumbrel" "$mcp_ok"'
script lumbrel_trace "exit(1)"' hi 'error: (1)
exit 1'
# The 6,000-character limit applies with and without context.
p6000=$(printf 'p%.0s' {1..6000})
row prompt_6000 "" "" "$p6000" "output:[\"$p6000\"]
records:{}
exit 0"
row prompt_6001 "" "" "${p6000}q" "output:[\"$p6000…\"]
records:{}
exit 0"
row context_cut "mcp" "$mcp_ok" "${p6000:0:5990}" "output:[\"${p6000:0:5990}\\n\\nReposito…\"]
records:{\"mcp\":{\"provider\":\"mcp\",\"status\":\"pass\",\"tool\":\"read_project_docs\",\"transport\":\"local\"}}
exit 0"
# Characters, not bytes: 5,999 two-byte letters and "€…" fit exactly.
e5999=$(printf 'é%.0s' {1..5999})
row prompt_multibyte "" "" "${e5999}€" "output:[\"${e5999}€\"]
records:{}
exit 0"
row prompt_multibyte_cut "" "" "${e5999}€x" "output:[\"${e5999}€…\"]
records:{}
exit 0"

# In live mode the adapter children never see the key's variable, and
# what they print has the key replaced.
live='{"provider":"custom","mode":"live","model":"m","base_url":"http://127.0.0.1:9/v1","api_key_env":"CUSTOM_API_KEY","allow_insecure_localhost":true}'
export CUSTOM_API_KEY=sk-adapter-secret-41
row live_key_kept_out "retrieval" "echo '$live' >config/model.json"'
pack rag main.zorv "eprint(\"seen=[\" + env(\"CUSTOM_API_KEY\") + \"] literal=sk-adapter-secret-41\")
exit(1)"' hi 'error:seen=[] literal=[REDACTED] (1)
exit 1'
row live_answer_redacted "lumbrel" "echo '$live' >config/model.json"'
script lumbrel_trace "println(\"{\\\"ok\\\": false, \\\"note\\\": \\\"sk-adapter-secret-41\\\"}\")
eprint(\"sk-adapter-secret-41\")
exit(4)"' hi 'error:[REDACTED] (1)
exit 1'
unset CUSTOM_API_KEY

exit $failed
