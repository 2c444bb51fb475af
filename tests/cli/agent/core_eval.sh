#!/usr/bin/env bash
# `agent eval` against stand-in evaluation packs: each row installs a pack
# script (or none), runs the command and compares standard output,
# standard error and the exit status; {root} stands for the project root.
#   core_eval.sh ZORV
set -uo pipefail
zorv=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/project_fixture.sh"
scratch=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$scratch"' EXIT
# One fixture, copied for every row.
make_agent_fixture "$scratch/template"

failed=0
# row NAME PACK ARGS EXPECTED: PACK is the text of
# vantry_packages/eval/main.zorv ("-" for no pack, "dir" for a folder
# there); EXPECTED holds "out:" lines, "err:" lines and "exit N".
row() {
  local name=$1 pack=$2 args=$3 expected=$4
  local dir=$scratch/$name
  cp -a "$scratch/template" "$dir"
  if [[ $pack == dir ]]; then
    mkdir -p "$dir/vantry_packages/eval/main.zorv"
  elif [[ $pack != - ]]; then
    mkdir -p "$dir/vantry_packages/eval"
    printf '%s\n' "$pack" >"$dir/vantry_packages/eval/main.zorv"
  fi
  local actual
  actual=$(cd "$dir" && "$zorv" agent eval $args >"$scratch/out" 2>"$scratch/err"; status=$?
    sed 's/^/out:/' "$scratch/out"; sed 's/^/err:/' "$scratch/err"; echo "exit $status")
  expected=${expected//\{root\}/$dir}
  if [[ $actual != "$expected" ]]; then
    printf 'row %s:\n--- expected\n%s\n--- actual\n%s\n' "$name" "$expected" "$actual"
    failed=1
  fi
}

summary='create_dir(".eval-results")
write_file(".eval-results/summary.json", to_json(args()))'

row no_pack - "" 'err:Eval is not installed. Run `vantry install` before evaluation.
exit 1'
row pack_is_dir dir "" 'err:Eval is not installed. Run `vantry install` before evaluation.
exit 1'
row pass "$summary" "" 'out:Agent eval: PASS (Eval)
exit 0'
row pass_json "$summary" --json 'out:{
out:  "artifacts": ".eval-results",
out:  "contract": "zorv-agent-eval/v1",
out:  "engine": "eval",
out:  "status": "pass",
out:  "suite": "evals/eval.json",
out:  "summary": [
out:    "run",
out:    "{root}/evals/eval.json",
out:    "--output-dir",
out:    "{root}/.eval-results",
out:    "--json"
out:  ]
out:}
exit 0'
row sorted_summary 'create_dir(".eval-results")
write_file(".eval-results/summary.json", "{\"b\": {\"z\": 1, \"a\": 2.5}, \"a\": null}")' --json 'out:{
out:  "artifacts": ".eval-results",
out:  "contract": "zorv-agent-eval/v1",
out:  "engine": "eval",
out:  "status": "pass",
out:  "suite": "evals/eval.json",
out:  "summary": {
out:    "a": null,
out:    "b": {
out:      "a": 2.5,
out:      "z": 1
out:    }
out:  }
out:}
exit 0'
row environment 'create_dir(".eval-results")
let path = env("PATH")
let module_path = env("ZORV_MODULE_PATH")
write_file(".eval-results/summary.json", to_json([module_path, split(path, ":")[0] != ""]))' --json 'out:{
out:  "artifacts": ".eval-results",
out:  "contract": "zorv-agent-eval/v1",
out:  "engine": "eval",
out:  "status": "pass",
out:  "suite": "evals/eval.json",
out:  "summary": [
out:    "{root}/vantry_packages/eval",
out:    true
out:  ]
out:}
exit 0'
row fail_stdout 'println("bad")
exit(3)' "" 'out:Agent eval: FAIL (Eval)
err:Agent evaluation failed through Eval: bad
exit 1'
row fail_stderr_first 'println("out")
eprint("  why  \n")
exit(1)' "" 'out:Agent eval: FAIL (Eval)
err:Agent evaluation failed through Eval: why
exit 1'
row fail_silent 'exit(4)' "" 'out:Agent eval: FAIL (Eval)
err:Agent evaluation failed through Eval: 
exit 1'
row fail_json_no_summary 'exit(2)' --json 'out:{
out:  "artifacts": ".eval-results",
out:  "contract": "zorv-agent-eval/v1",
out:  "engine": "eval",
out:  "status": "fail",
out:  "suite": "evals/eval.json",
out:  "summary": null
out:}
err:{
err:  "contract": "zorv-agent-error/v1",
err:  "exit_code": 1,
err:  "message": "Agent evaluation failed through Eval: ",
err:  "status": "error"
err:}
exit 1'
row malformed_summary 'create_dir(".eval-results")
write_file(".eval-results/summary.json", "{nope")' --json 'out:{
out:  "artifacts": ".eval-results",
out:  "contract": "zorv-agent-eval/v1",
out:  "engine": "eval",
out:  "status": "pass",
out:  "suite": "evals/eval.json",
out:  "summary": null
out:}
exit 0'

exit $failed
