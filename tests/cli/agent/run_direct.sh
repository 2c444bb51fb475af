#!/usr/bin/env bash
# `agent run` on the direct road without integrations: the prompt's three
# sources, the text and JSON answers, the Tesselkit check, the entrypoint's
# flags from the declared capabilities and how its failures read.
#   run_direct.sh ZORV
set -uo pipefail
zorv=$1
source "$(dirname "$0")/run_fixture.sh"
make_run_fixture "$scratch/F"

# fresh NAME: a copy of F for one row.
fresh() {
  cp -a "$scratch/F" "$scratch/$1"
  echo "$scratch/$1"
}

d=$(fresh prompts)
run_row arg "$d" 'out:["hi"]
exit 0' -- hi
run_row no_prompt "$d" 'out:["Hello"]
exit 0' --
run_row empty "$d" 'out:[""]
exit 0' -- ""
run_row hyphen "$d" 'out:["-x --json"]
exit 0' -- -- "-x --json"
run_row json "$d" 'out:{
out:  "contract": "zorv-agent-run/v1",
out:  "integrations": {},
out:  "ostrill_id": null,
out:  "output": "[\"hi\"]",
out:  "project": "demo",
out:  "provider_mode": "fixture",
out:  "status": "ok"
out:}
exit 0' -- hi --json
run_row both "$d" 'err:Use either a prompt argument or --file, not both.
exit 2' -- hi --file agent/AGENT.md
run_row both_json "$d" 'err:{
err:  "contract": "zorv-agent-error/v1",
err:  "exit_code": 2,
err:  "message": "Use either a prompt argument or --file, not both.",
err:  "status": "error"
err:}
exit 2' -- hi --file agent/AGENT.md --json
# A subdirectory finds the project.
mkdir -p "$d/agent/skills/deep"
row_cwd=$d/agent/skills/deep run_row from_subdir "$d" 'out:["hi"]
exit 0' -- hi
# Outside a project the discovery failure comes before the prompt check.
mkdir -p "$scratch/outside"
git -C "$scratch/outside" init --quiet
run_row outside "$scratch/outside" 'err:No Agent Project found; expected agent.project.json in this directory or a parent before the Git boundary.
exit 2' -- hi --file x

# --file: beneath the root (also from a subdirectory), whole and untrimmed.
d=$(fresh file)
printf '  two\nlines\n\n' >"$d/prompt.txt"
printf 'bad \xff\n' >"$d/bad.txt"
echo outside >"$scratch/outside.txt"
ln -s "$scratch/outside.txt" "$d/escape.txt"
ln -s prompt.txt "$d/inside.txt"
mkdir -p "$d/sub"
row_cwd=$d/sub run_row file_relative "$d" 'out:["  two\nlines\n\n"]
exit 0' -- --file prompt.txt
run_row file_absolute "$d" 'out:["  two\nlines\n\n"]
exit 0' -- --file "$d/prompt.txt"
run_row file_link_inside "$d" 'out:["  two\nlines\n\n"]
exit 0' -- --file inside.txt
run_row file_link_outside "$d" 'err:Prompt file must remain inside the Agent Project.
exit 2' -- --file escape.txt
run_row file_absolute_outside "$d" 'err:Prompt file must remain inside the Agent Project.
exit 2' -- --file "$scratch/outside.txt"
run_row file_dotdot "$d" 'err:Prompt file must remain inside the Agent Project.
exit 2' -- --file ../outside.txt
run_row file_root "$d" 'err:Is a directory (os error 21)
exit 5' -- --file .
run_row file_missing "$d" 'err:No such file or directory (os error 2)
exit 5' -- --file none.txt
run_row file_not_utf8 "$d" 'err:stream did not contain valid UTF-8
exit 5' -- --file bad.txt

# The Tesselkit runner must be a regular file, checked before Ostrill.
d=$(fresh no_runner)
rm -r "$d/vantry_packages"
run_row no_runner "$d" 'err:Tesselkit is not installed. Run `vantry install` from the Agent Project root.
exit 1' -- hi
mkdir -p "$d/vantry_packages/tesselkit/src/agents/runner.zorv"
run_row runner_dir "$d" 'err:Tesselkit is not installed. Run `vantry install` from the Agent Project root.
exit 1' -- hi
/usr/bin/python3 - "$d/agent.project.json" <<'P'
import json, sys
m = json.load(open(sys.argv[1]))
m["integrations"] = {"ostrill": True}
m["integration_configs"] = {"observability": "config/observability.json"}
open(sys.argv[1], "w").write(json.dumps(m))
P
echo '{}' >"$d/config/observability.json"
run_row ostrill_after_runner "$d" 'err:Tesselkit is not installed. Run `vantry install` from the Agent Project root.
exit 1' -- hi
d=$(fresh ostrill_off)
/usr/bin/python3 - "$d/agent.project.json" <<'P'
import json, sys
m = json.load(open(sys.argv[1]))
m["integrations"] = {"ostrill": False}
open(sys.argv[1], "w").write(json.dumps(m))
P
run_row ostrill_off "$d" 'out:{
out:  "contract": "zorv-agent-run/v1",
out:  "integrations": {},
out:  "ostrill_id": null,
out:  "output": "[\"hi\"]",
out:  "project": "demo",
out:  "provider_mode": "fixture",
out:  "status": "ok"
out:}
exit 0' -- hi --json

# Capabilities: the entrypoint reads its own command line when it may read
# files, else tells which probes it passed.
cmdline='println(replace(to_json(read_file("/proc/self/cmdline")), "\\u0000", " "))'
probe='mut granted = []
try { now()
  granted = push(granted, "clock") } except e {}
try { env("HOME")
  granted = push(granted, "env-read") } except e {}
try { read_file("agent/AGENT.md")
  granted = push(granted, "fs-read") } except e {}
println(to_json(granted))'
caps_row() {
  local name=$1 caps=$2 main=$3 expected=$4
  local dir
  dir=$(fresh "caps_$name")
  set_capabilities "$dir" "$caps"
  printf '%s\n' "$main" >"$dir/src/main.zorv"
  run_row "caps_$name" "$dir" "$expected" -- hi
}
caps_row fixture_all '["fs-read:project", "clock", "ai:configured-endpoints"]' "$cmdline" \
  'out:"{zorv} run --untrusted --allow-fs-read --allow-clock src/main.zorv -- hi "
exit 0'
# A repeated entry adds no second flag, which the child would refuse.
caps_row twice '["fs-read:project", "clock", "clock"]' "$cmdline" \
  'out:"{zorv} run --untrusted --allow-fs-read --allow-clock src/main.zorv -- hi "
exit 0'
caps_row clock_ai '["clock", "ai:configured-endpoints"]' "$probe" 'out:["clock"]
exit 0'
caps_row none '[]' "$probe" 'out:[]
exit 0'
caps_row fs_write '["clock", "fs-write"]' 'println("started")' \
  "err:Unsupported Agent Project capability 'fs-write'.
exit 2"
caps_row case '["Clock"]' 'println("started")' \
  "err:Unsupported Agent Project capability 'Clock'.
exit 2"

# The entrypoint's failures: its trimmed standard error, its output dropped.
caps_row stderr_ok '[]' 'eprint("noise")
println(" answer ")' 'out:answer
exit 0'
caps_row fails_silent '[]' 'println("dropped")
exit(3)' 'err:
exit 1'
caps_row fails_loud '[]' 'println("dropped")
eprint("  broke \n")
exit(4)' 'err:broke
exit 1'
d=$(fresh denied)
echo 'println(env("HOME"))' >"$d/src/main.zorv"
(cd "$d" && env -i PATH=/usr/bin:/bin "$zorv" agent run hi >"$scratch/out" 2>"$scratch/err")
status=$?
if [[ $status != 1 || -s $scratch/out ]] ||
  ! grep -qF 'Capability denied: env-read required for env; rerun with --allow-env-read' "$scratch/err"; then
  echo "row denied: exit $status"; cat "$scratch/out" "$scratch/err"
  failed=1
fi

exit $failed
