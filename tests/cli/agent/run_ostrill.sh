#!/usr/bin/env bash
# `agent run --json` with the "ostrill" integration: each row plants an
# Ostrill stand-in (the project's pack script, or an `ostrill` command on
# the search path) that logs its arguments, and compares the run's
# `ostrill_id` and output, or the error, and what Ostrill was called with.
# {root} stands for the project root.
#   run_ostrill.sh ZORV
set -uo pipefail
zorv=$1
source "$(dirname "$0")/run_fixture.sh"
py=/usr/bin/python3
export ZORV_AGENT_TEST_CREDENTIAL_STORE=$store

t=$scratch/template
make_run_fixture "$t"
echo '{}' >"$t/config/observability.json"
"$py" - "$t/agent.project.json" <<'P'
import json, sys
m = json.load(open(sys.argv[1]))
m["integrations"] = {"ostrill": True}
m["integration_configs"] = {"observability": "config/observability.json"}
json.dump(m, open(sys.argv[1], "w"), indent=2)
P
# A search path with the system's tools and, in rows that ask, an
# `ostrill` stand-in; never an installed Ostrill.
mkdir -p "$scratch/bin" "$scratch/nobin"
for tool in git sh; do ln -s "$(command -v "$tool")" "$scratch/nobin/$tool"; done

# pack TEXT: the Ostrill pack's script, which logs to calls.log in its
# working directory; command TEXT: the `ostrill` stand-in (sh), logging to
# path.log beside the project.
pack() {
  mkdir -p vantry_packages/ostrill
  printf 'append_file("calls.log", to_json(args()) + "\\n")\n%s\n' "$1" >vantry_packages/ostrill/ostrill.zorv
}
command_stub() {
  printf '#!/bin/sh\necho "$PWD $*" >>"%s"\n%s\n' "$scratch/path.log" "$1" >"$scratch/bin/ostrill"
  chmod +x "$scratch/bin/ostrill"
}
render() {
  "$py" - "$@" <<'P'
import json, sys
out, err, status = sys.argv[1], sys.argv[2], int(sys.argv[3])
if status == 0:
    report = json.load(open(out))
    print("ostrill_id:" + json.dumps(report["ostrill_id"]))
    print("output:" + report["output"])
else:
    if open(out).read():
        print("stdout not empty")
    error = json.loads(open(err).read())
    print("error:" + error["message"] + " (" + str(error["exit_code"]) + ")")
print("exit %d" % status)
P
}

# row NAME PLANT EXPECTED: PLANT is shell text run in the project;
# EXPECTED as render prints it, then the pack's calls.log lines as "pack:"
# and the command's path.log lines as "path:".
row() {
  local name=$1 plant=$2 expected=$3
  local dir=$scratch/$name
  cp -a "$t" "$dir"
  rm -f "$scratch/bin/ostrill" "$scratch/path.log"
  (cd "$dir" && eval "$plant")
  local actual
  actual=$(cd "$dir" && PATH="$scratch/bin:$scratch/nobin" "$zorv" agent run --json hi >"$scratch/out" 2>"$scratch/err"
    render "$scratch/out" "$scratch/err" $?
    [[ -f vantry_packages/ostrill/calls.log ]] && sed 's/^/pack:/' vantry_packages/ostrill/calls.log
    [[ -f $scratch/path.log ]] && sed 's/^/path:/' "$scratch/path.log")
  expected=${expected//\{root\}/$dir}
  if [[ $actual != "$expected" ]]; then
    printf 'row %s:\n--- expected\n%s\n--- actual\n%s\n' "$name" "$expected" "$actual"
    failed=1
  fi
}

start='["start","--provider","fixture","--model","m","--task","agent-demo","--repo","{root}","--ledger","{root}/.ostrill"]'
finish_pass='["finish","r-42","--status","pass","--verdict","Agent Project run completed","--repo","{root}","--ledger","{root}/.ostrill"]'
started='if args()[0] == "start" {
  println("log")
  println("Started run: r-42")
}'

row pack "pack '$started'" "ostrill_id:\"r-42\"
output:[\"hi\"]
exit 0
pack:$start
pack:$finish_pass"
# The pack runs in its own directory with itself as module path.
row pack_directory "pack 'append_file(\"calls.log\", to_json([read_file(\"ostrill.zorv\") != \"\", env(\"ZORV_MODULE_PATH\")]) + \"\\n\")
$started'" "ostrill_id:\"r-42\"
output:[\"hi\"]
exit 0
pack:$start
pack:[true,\"{root}/vantry_packages/ostrill\"]
pack:$finish_pass
pack:[true,\"{root}/vantry_packages/ostrill\"]"
row inactive "pack '$started'; sed -i 's/\"ostrill\": true/\"ostrill\": false/' agent.project.json" 'ostrill_id:null
output:["hi"]
exit 0'
row first_line_wins "pack 'if args()[0] == \"start\" {
  print(\"Started run:r-1\\nstarted run: r-2\\n  Started run: r-3 \\r\\nStarted run: r-4\\n\")
}'" "ostrill_id:\"r-3\"
output:[\"hi\"]
exit 0
pack:$start
pack:${finish_pass//r-42/r-3}"
row no_run_id "pack 'println(\"Started run:\")'" "error:Ostrill did not return a run ID. (1)
exit 1
pack:$start"
# Trimmed, "Started run: " alone has lost the space of its prefix.
row blank_run_id "pack 'println(\"Started run: \")'" "error:Ostrill did not return a run ID. (1)
exit 1
pack:$start"
# A failing pack script is final: the command on the search path is not tried.
row pack_fails "pack 'eprint(\"ledger locked\")
exit(2)'; command_stub 'echo Started run: p-1'" "error:ledger locked (1)
exit 1
pack:$start"
row agent_fails "pack '$started'; echo 'eprint(\"boom\")
exit(1)' >src/main.zorv" "error:boom (1)
exit 1
pack:$start
pack:${finish_pass/pass\",\"--verdict\",\"Agent Project run completed/fail\",\"--verdict\",\"Agent Project run failed}"
row finish_fails "pack '$started
if args()[0] == \"finish\" {
  eprint(\"cannot finish\")
  exit(1)
}'" "error:cannot finish (1)
exit 1
pack:$start
pack:$finish_pass"
# Without the pack script, `ostrill` from the search path, in the root.
row command "mkdir -p vantry_packages/ostrill; command_stub 'case \$1 in start) echo log; echo \"Started run: p-7\";; esac'" \
  'ostrill_id:"p-7"
output:["hi"]
exit 0
path:{root} start --provider fixture --model m --task agent-demo --repo {root} --ledger {root}/.ostrill
path:{root} finish p-7 --status pass --verdict Agent Project run completed --repo {root} --ledger {root}/.ostrill'
row command_fails "command_stub 'echo out; echo \"  no ledger  \" >&2; exit 3'" 'error:no ledger (1)
exit 1
path:{root} start --provider fixture --model m --task agent-demo --repo {root} --ledger {root}/.ostrill'
row command_fails_silently "command_stub 'echo only out; exit 1'" 'error: (1)
exit 1
path:{root} start --provider fixture --model m --task agent-demo --repo {root} --ledger {root}/.ostrill'
row command_missing "" 'error:Ostrill is required by this profile but is unavailable: No such file or directory (os error 2). Install it with `bash install.sh --group agent`. (1)
exit 1'

exit $failed
