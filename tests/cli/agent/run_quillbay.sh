#!/usr/bin/env bash
# `agent run --quillbay`: the committed project handed to a stand-in
# Quillbay (a sh script saving its arguments and environment beside the
# scratch folder): Git state refusals, the run file, the staged Tesselkit
# copy and its limits, the portable form's options and Quillbay's answers.
#   run_quillbay.sh ZORV
set -uo pipefail
zorv=$1
source "$(dirname "$0")/run_fixture.sh"
log=$scratch/qb
git_commit() { git -C "$1" -c user.name=t -c user.email=t@t add -A && git -C "$1" -c user.name=t -c user.email=t@t commit --quiet -m "$2"; }

# The project's definition file and runtime.quillbay.
write_definition() {
  printf '%s\n' "$2" >"$1/config/quillbay.json"
  /usr/bin/python3 - "$1/agent.project.json" <<'P'
import json, sys
m = json.load(open(sys.argv[1]))
m["runtime"]["quillbay"] = "config/quillbay.json"
open(sys.argv[1], "w").write(json.dumps(m, indent=2) + "\n")
P
}
v1='{"version": 1, "command": ["zorv", "x"], "filesystem": {"read_only_root": true}, "network": {"mode": "none"}}'
v2='{"schema": "quillbay-definition/v2alpha1", "workload": {"command": ["zorv", "x"]}, "requirements": {"filesystem": {"read_only_root": true}, "network": {"mode": "none"}}}'

# Q: F with a v1 definition, the stand-in Quillbay, ignores, committed.
make_run_fixture "$scratch/Q"
write_definition "$scratch/Q" "$v1"
mkdir -p "$scratch/Q/vantry_packages/quillbay/bin"
cat >"$scratch/Q/vantry_packages/quillbay/bin/quillbay" <<'SH'
#!/bin/sh
printf '%s\n' "$@" >"$QB_LOG.args"
printf '%s\n%s\n' "$TMPDIR" "$ZORV_BIN" >"$QB_LOG.env"
cp "$3" "$QB_LOG.runfile"
case ${QB_MODE:-ok} in
  ok) echo "quillbay: running"; printf '{"receipt_path": "%s"}\n' "${QB_RECEIPT:-$5/.quillbay/runs/r1.json}" ;;
  stderr) echo "out text"; echo " boom " >&2; exit 3 ;;
  stdout) echo " out only "; exit 4 ;;
  text) echo "no json here" ;;
esac
SH
chmod +x "$scratch/Q/vantry_packages/quillbay/bin/quillbay"
printf 'vantry_packages/\n.zorv-agent/\n.quillbay/\nquillbay-image/tesselkit/\n' >"$scratch/Q/.gitignore"
git_commit "$scratch/Q" init

# fresh NAME: a copy of Q for one row.
fresh() {
  cp -a "$scratch/Q" "$scratch/$1"
  echo "$scratch/$1"
}
qrow() { run_row "$1" "$2" "$3" QB_LOG="$log" "${@:4}"; }
# check NAME ACTUAL EXPECTED: one more comparison of a row's traces.
check() {
  if [[ $2 != "$3" ]]; then
    printf 'row %s:\n--- expected\n%s\n--- actual\n%s\n' "$1" "$3" "$2"
    failed=1
  fi
}
command_of() { /usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(json.dumps(d["workload"]["command"] if sys.argv[2]=="v2" else d["command"]))' "$log.runfile" "$1"; }

# The road itself: Quillbay's output, the receipt, what it was given.
d=$(fresh ok)
echo stale >"$scratch/stale"
qrow ok "$d" 'out:quillbay: running
out:{"receipt_path": "{root}/.quillbay/runs/r1.json"}
out:Quillbay receipt: .quillbay/runs/r1.json
exit 0' -- --quillbay hi
check ok_args "$(cat "$log.args")" "run
--file
$d/.zorv-agent/quillbay-run.json
--repo
$d
--no-pull
--json"
check ok_env "$(cat "$log.env")" "$d/.quillbay/tmp
$zorv"
check ok_tmp "$([[ -d $d/.quillbay/tmp ]] && echo dir)" dir
check ok_command "$(command_of v1)" '["zorv", "hi"]'
check ok_runfile "$(cat "$d/.zorv-agent/quillbay-run.json")" '{
  "command": [
    "zorv",
    "hi"
  ],
  "filesystem": {
    "read_only_root": true
  },
  "network": {
    "mode": "none"
  },
  "version": 1
}'
check ok_marker "$(od -c "$d/quillbay-image/tesselkit/.zorv-agent-managed" | head -1)" "$(printf 'tesselkit\n' | od -c | head -1)"
check ok_copied "$(cat "$d/quillbay-image/tesselkit/src/agents/runner.zorv")" 'println("runner")'
# A second run replaces the managed copy whole; the tree stays clean.
echo gone >"$d/quillbay-image/tesselkit/leftover"
qrow json "$d" 'out:{
out:  "contract": "zorv-agent-run/v1",
out:  "isolation": "quillbay",
out:  "output": {
out:    "receipt_path": "{root}/.quillbay/runs/r1.json"
out:  },
out:  "project": "demo",
out:  "receipt": ".quillbay/runs/r1.json",
out:  "status": "ok"
out:}
exit 0' -- --quillbay hi --json
check replaced "$(ls -A "$d/quillbay-image" "$d/quillbay-image/tesselkit" | tr '\n' ' ')" \
  "$d/quillbay-image: tesselkit  $d/quillbay-image/tesselkit: .zorv-agent-managed src "
check clean "$(git -C "$d" status --porcelain)" ""
qrow outside_receipt "$d" 'out:quillbay: running
out:{"receipt_path": "/elsewhere/r.json"}
out:Quillbay receipt: /elsewhere/r.json
exit 0' QB_RECEIPT=/elsewhere/r.json -- --quillbay
check hello "$(command_of v1)" '["zorv", "Hello"]'
# The direct road ignores the Quillbay options.
qrow direct "$d" 'out:["hi"]
exit 0' -- hi

# Refusals before Quillbay starts.
d=$(fresh unconfigured)
/usr/bin/python3 - "$d/agent.project.json" <<'P'
import json, sys
m = json.load(open(sys.argv[1])); m["runtime"]["quillbay"] = None
open(sys.argv[1], "w").write(json.dumps(m))
P
qrow unconfigured "$d" 'err:This Agent Project profile does not configure Quillbay.
exit 2' -- --quillbay hi
d=$(fresh dirty)
echo x >"$d/untracked.txt"
qrow untracked "$d" 'err:Quillbay runs the committed project state. Commit or remove repository changes before using --quillbay.
exit 2' -- --quillbay hi
rm "$d/untracked.txt"
echo '# changed' >>"$d/agent/AGENT.md"
qrow modified "$d" 'err:Quillbay runs the committed project state. Commit or remove repository changes before using --quillbay.
exit 2' -- --quillbay hi
d=$(fresh no_commit)
rm -rf "$d/.git"
git -C "$d" init --quiet
qrow no_commit "$d" 'err:Quillbay requires an immutable Git commit. Commit the generated project before using --quillbay.
exit 2' -- --quillbay hi
d=$(fresh no_tesselkit)
rm -r "$d/vantry_packages/tesselkit"
qrow no_tesselkit "$d" 'err:tesselkit is not installed. Run `vantry install` from the Agent Project root.
exit 1' -- --quillbay hi
d=$(fresh v1_override)
qrow v1_backend "$d" 'err:Quillbay profile, manifest, and backend overrides require a portable v2 definition.
exit 2' -- --quillbay --quillbay-backend b hi
d=$(fresh unmanaged)
mkdir -p "$d/quillbay-image/tesselkit"
echo mine >"$d/quillbay-image/tesselkit/own.txt"
qrow unmanaged "$d" 'err:Refusing to replace unmanaged quillbay-image/tesselkit content.
exit 2' -- --quillbay hi
check unmanaged_kept "$(ls -A "$d/quillbay-image" "$d/quillbay-image/tesselkit" | tr '\n' ' ')" \
  "$d/quillbay-image: tesselkit  $d/quillbay-image/tesselkit: own.txt "
# A link planted for the run file's folder must not take it out of the project.
d=$(fresh planted)
mkdir "$scratch/planted_out"
ln -s "$scratch/planted_out" "$d/.zorv-agent"
git_commit "$d" planted
qrow planted "$d" 'err:Agent Project path escapes the project: .zorv-agent
exit 2' -- --quillbay hi
check planted_empty "$(ls -A "$scratch/planted_out")" ""

# The Tesselkit copy: links, sizes, depth, skipped names. A failed staging
# leaves no staging folder, so the next run still sees a clean tree.
d=$(fresh link)
tk=$d/vantry_packages/tesselkit
ln -s src "$tk/alias"
qrow symlink "$d" "err:Quillbay dependency contains a symlink and cannot be copied safely: $tk/alias
exit 2" -- --quillbay hi
check symlink_no_stage "$(ls -A "$d/quillbay-image")" ""
rm "$tk/alias"
qrow after_symlink "$d" 'out:quillbay: running
out:{"receipt_path": "{root}/.quillbay/runs/r1.json"}
out:Quillbay receipt: .quillbay/runs/r1.json
exit 0' -- --quillbay hi
d=$(fresh sizes)
tk=$d/vantry_packages/tesselkit
truncate -s 16777216 "$tk/limit.bin"
mkdir -p "$tk/.git" "$tk/target" "$tk/.vantry_tmp" "$tk/src/target"
echo k >"$tk/target.txt"
echo k >"$tk/.git/HEAD"
echo k >"$tk/src/target/x"
echo k >"$tk/.vantry_tmp/x"
mkfifo "$tk/pipe"
chmod 0750 "$tk/target.txt"
qrow at_limit "$d" 'out:quillbay: running
out:{"receipt_path": "{root}/.quillbay/runs/r1.json"}
out:Quillbay receipt: .quillbay/runs/r1.json
exit 0' -- --quillbay hi
check copied_tree "$(cd "$d/quillbay-image/tesselkit" && find . | sort | tr '\n' ' ')" \
  ". ./.zorv-agent-managed ./limit.bin ./src ./src/agents ./src/agents/runner.zorv ./target.txt "
check limit_size "$(stat -c %s "$d/quillbay-image/tesselkit/limit.bin")" 16777216
check mode_kept "$(stat -c %a "$d/quillbay-image/tesselkit/target.txt")" 750
truncate -s 16777217 "$tk/limit.bin"
qrow over_limit "$d" "err:Quillbay dependency file exceeds 16 MiB: $tk/limit.bin
exit 2" -- --quillbay hi
check over_no_stage "$(ls -A "$d/quillbay-image")" tesselkit
d=$(fresh depth)
tk=$d/vantry_packages/tesselkit
deep=$tk$(printf '/d%.0s' {1..24})
mkdir -p "$deep"
echo k >"$deep/leaf"
qrow depth_24 "$d" 'out:quillbay: running
out:{"receipt_path": "{root}/.quillbay/runs/r1.json"}
out:Quillbay receipt: .quillbay/runs/r1.json
exit 0' -- --quillbay hi
check depth_24_leaf "$(cat "$d/quillbay-image/tesselkit$(printf '/d%.0s' {1..24})/leaf")" k
mkdir "$deep/d"
qrow depth_25 "$d" 'err:Dependency tree exceeds the Quillbay copy depth limit.
exit 2' -- --quillbay hi
check depth_25_kept "$(ls -A "$d/quillbay-image")" tesselkit

# The definition's command at run time.
d=$(fresh commands)
for row in 'one|{"version": 1, "command": ["only"], "filesystem": {"read_only_root": true}, "network": {"mode": "none"}}|0|["hi"]' \
  'empty|{"version": 1, "command": [], "filesystem": {"read_only_root": true}, "network": {"mode": "none"}}|2|Quillbay definition command may not be empty.' \
  'string|{"version": 1, "command": "zorv x", "filesystem": {"read_only_root": true}, "network": {"mode": "none"}}|2|Quillbay definition command must be an array.' \
  'missing|{"version": 1, "filesystem": {"read_only_root": true}, "network": {"mode": "none"}}|2|Quillbay definition command must be an array.'; do
  IFS='|' read -r name definition status expected <<<"$row"
  write_definition "$d" "$definition"
  git_commit "$d" "$name"
  rm -f "$log.runfile"
  if [[ $status == 0 ]]; then
    qrow "command_$name" "$d" 'out:quillbay: running
out:{"receipt_path": "{root}/.quillbay/runs/r1.json"}
out:Quillbay receipt: .quillbay/runs/r1.json
exit 0' -- --quillbay hi
    check "command_${name}_value" "$(command_of v1)" "$expected"
  else
    qrow "command_$name" "$d" "err:$expected
exit $status" -- --quillbay hi
  fi
done

# The portable form: its three required options, in order, and the backend.
d=$(fresh portable)
write_definition "$d" "$v2"
git_commit "$d" v2
qrow v2_none "$d" 'err:Portable Quillbay execution requires --quillbay-profiles.
exit 2' -- --quillbay hi
qrow v2_profiles "$d" 'err:Portable Quillbay execution requires --quillbay-profile.
exit 2' -- --quillbay --quillbay-profiles P --quillbay-backend B hi
qrow v2_profile "$d" 'err:Portable Quillbay execution requires --quillbay-manifest.
exit 2' -- --quillbay --quillbay-profiles P --quillbay-profile Q hi
qrow v2_all "$d" 'out:quillbay: running
out:{"receipt_path": "{root}/.quillbay/runs/r1.json"}
out:Quillbay receipt: .quillbay/runs/r1.json
exit 0' -- --quillbay --quillbay-profiles P --quillbay-profile Q --quillbay-manifest M --quillbay-backend B hi
check v2_args "$(tail -n +8 "$log.args" | tr '\n' ' ')" "--profiles P --profile Q --manifest M --backend B "
check v2_command "$(command_of v2)" '["zorv", "hi"]'
qrow v2_no_backend "$d" 'out:quillbay: running
out:{"receipt_path": "{root}/.quillbay/runs/r1.json"}
out:Quillbay receipt: .quillbay/runs/r1.json
exit 0' -- --quillbay --quillbay-profiles P --quillbay-profile Q --quillbay-manifest M hi
check v2_args_no_backend "$(tail -n +8 "$log.args" | tr '\n' ' ')" "--profiles P --profile Q --manifest M "
# "version": 1 with the v2 schema: checked by the version 1 pointers on
# loading, run by the v2 ones, so those must hold the requirements too.
mixed_v1='"version": 1, "schema": "quillbay-definition/v2alpha1", "command": ["a"], "filesystem": {"read_only_root": true}, "network": {"mode": "none"}'
both=(--quillbay --quillbay-profiles P --quillbay-profile Q --quillbay-manifest M hi)
for row in "mixed_no_root|{$mixed_v1, \"workload\": {\"command\": [\"b\", \"c\"]}}|2|Quillbay definition must keep filesystem.read_only_root enabled." \
  "mixed_network|{$mixed_v1, \"workload\": {\"command\": [\"b\", \"c\"]}, \"requirements\": {\"filesystem\": {\"read_only_root\": true}, \"network\": {\"mode\": \"host\"}}}|2|Generated hardened Agent Projects require Quillbay network.mode 'none'." \
  "mixed_ok|{$mixed_v1, \"workload\": {\"command\": [\"b\", \"c\"]}, \"requirements\": {\"filesystem\": {\"read_only_root\": true}, \"network\": {\"mode\": \"none\"}}}|0|[\"b\", \"hi\"]"; do
  IFS='|' read -r name definition status expected <<<"$row"
  write_definition "$d" "$definition"
  git_commit "$d" "$name"
  if [[ $status == 0 ]]; then
    qrow "$name" "$d" 'out:quillbay: running
out:{"receipt_path": "{root}/.quillbay/runs/r1.json"}
out:Quillbay receipt: .quillbay/runs/r1.json
exit 0' -- "${both[@]}"
    check "${name}_command" "$(command_of v2)" "$expected"
  else
    qrow "$name" "$d" "err:$expected
exit $status" -- "${both[@]}"
  fi
done

# Quillbay's own answers.
d=$(fresh answers)
qrow fails_stderr "$d" 'err:boom
exit 1' QB_MODE=stderr -- --quillbay hi
qrow fails_stdout "$d" 'err:out only
exit 1' QB_MODE=stdout -- --quillbay hi
qrow not_json "$d" 'err:Quillbay result was not valid JSON.
exit 1' QB_MODE=text -- --quillbay hi
rm -r "$d/vantry_packages/quillbay"
qrow unavailable "$d" 'err:Quillbay is required for isolated execution but is unavailable: No such file or directory (os error 2). Install it with `bash install.sh --group agent`.
exit 1' -- --quillbay hi
# Without the project's package, "quillbay" on PATH.
mkdir -p "$scratch/bin"
cp "$scratch/Q/vantry_packages/quillbay/bin/quillbay" "$scratch/bin/quillbay"
qrow on_path "$d" 'out:quillbay: running
out:{"receipt_path": "{root}/.quillbay/runs/r1.json"}
out:Quillbay receipt: .quillbay/runs/r1.json
exit 0' PATH="$scratch/bin:/usr/bin:/bin" -- --quillbay hi

exit $failed
