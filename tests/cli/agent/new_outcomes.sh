#!/usr/bin/env bash
# `agent new` outcomes, a row each: the row's shell line runs in a fresh
# folder ROOT (with $zorv the binary and a test credential store), and its
# stdout, its stderr (lines marked "! ") and its exit status are compared,
# ROOT standing for the folder. A check line may follow with more tests.
#   new_outcomes.sh ZORV
set -uo pipefail
zorv=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(cd "$(mktemp -d)" && pwd -P)
trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
unset OPENAI_API_KEY OPENROUTER_API_KEY DEEPSEEK_API_KEY CUSTOM_API_KEY
export zorv

# Stand-ins on PATH for the package manager.
mkdir -p "$scratch/bin"
printf '#!/bin/sh\necho "vantry $* in $(basename "$PWD")"\n' >"$scratch/bin/vantry"
printf '#!/bin/sh\necho "vantry broke" >&2\nexit 3\n' >"$scratch/bin/vantry-broken"
chmod +x "$scratch/bin/"*

failed=0
# row NAME GIT(repo|plain) LINE EXPECTED [CHECK]
row() {
  local name=$1 kind=$2 line=$3 expected=$4 check=${5:-:}
  local dir=$scratch/$name
  mkdir -p "$dir"
  [[ $kind == repo ]] && git init --quiet "$dir"
  local actual
  actual=$(cd "$dir" && export ZORV_AGENT_TEST_CREDENTIAL_STORE=$dir.store && {
    eval "$line" 2>"$dir.err"
    echo "exit $?"
  })
  actual=$(sed '/^exit [0-9]*$/d' <<<"$actual"; sed 's/^/! /' "$dir.err"; tail -n 1 <<<"$actual")
  actual=${actual//$dir/ROOT}
  if [[ $actual != "$expected" ]]; then
    printf 'row %s:\n--- expected\n%s\n--- actual\n%s\n' "$name" "$expected" "$actual"
    failed=1
  elif ! (cd "$dir" && ZORV_AGENT_TEST_CREDENTIAL_STORE=$dir.store && eval "$check"); then
    echo "row $name: check failed: $check"
    failed=1
  fi
}

name_rule="! Agent name must contain only letters, numbers, '-' or '_'.
exit 2"
for bad in . .. a/b "a b" café ""; do
  row "name_$(printf %s "$bad" | od -An -tx1 | tr -d ' \n')" repo "\"\$zorv\" agent new '$bad'" "$name_rule" '[ -z "$(ls -A | grep -v ^.git$)" ]'
done
row profile_case repo '"$zorv" agent new demo --profile Full' \
  "! Unknown agent profile 'Full'. Expected one of: basic, tools, knowledge, workflow, hardened, observable, full.
exit 2"
row provider_case repo '"$zorv" agent new demo --provider OpenAI' \
  "! Unknown provider 'OpenAI'. Expected one of: fixture, openai, openrouter, deepseek, custom.
exit 2"
row auto_json repo 'OPENAI_API_KEY=sk-1 "$zorv" agent new demo --json | grep provider' '  "provider": "fixture",
exit 0'
row auto_probe_env repo 'OPENROUTER_API_KEY=sk-1 "$zorv" agent new demo </dev/null' \
  "Created Zorv Agent Project 'demo' (basic) at ROOT/demo
Next: cd ROOT/demo && vantry install && zorv doctor agent && zorv agent inspect
exit 0" 'grep -q "\"provider\": \"openrouter\"" demo/config/model.json && grep -q "openai/gpt-5-mini" demo/config/model.json'
row auto_probe_store repo 'echo "{\"DEEPSEEK_API_KEY\": \"sk-2-deepseek\"}" >"$ZORV_AGENT_TEST_CREDENTIAL_STORE"; "$zorv" agent new demo </dev/null >/dev/null' \
  "exit 0" 'grep -q "\"model\": \"deepseek-chat\"" demo/config/model.json'
row auto_fixture repo '"$zorv" agent new demo --model my-model </dev/null' \
  "Created Zorv Agent Project 'demo' (basic) at ROOT/demo
Next: cd ROOT/demo && vantry install && zorv doctor agent && zorv agent inspect
exit 0" 'grep -q "\"model\": \"my-model\"" demo/config/model.json && grep -q "\"provider\": \"fixture\"" demo/config/model.json'
row live_no_key_json repo '"$zorv" agent new demo --provider openai --json' \
  '! {
!   "contract": "zorv-agent-error/v1",
!   "exit_code": 1,
!   "message": "OPENAI_API_KEY is not configured. Run `zorv agent auth set openai` first, use --credential-stdin, or use --no-credential to scaffold without a runnable live provider.",
!   "status": "error"
! }
exit 1' '[ ! -e demo ]'
row live_no_key_text repo '"$zorv" agent new demo --provider deepseek </dev/null' \
  "! DEEPSEEK_API_KEY is not configured. Run \`zorv agent auth set deepseek\` first, use --credential-stdin, or use --no-credential to scaffold without a runnable live provider.
exit 1"
row live_pending repo '"$zorv" agent new demo --provider custom --no-credential' \
  "Created Zorv Agent Project 'demo' (basic) at ROOT/demo
Next: cd ROOT/demo && vantry install && zorv doctor agent && zorv agent inspect
Credential pending: run \`zorv agent auth set custom\` before the first live request.
exit 0" 'grep -q custom-model demo/config/model.json'
row credential_stdin repo 'printf "sk-captured\r\n" | "$zorv" agent new demo --provider openai --credential-stdin --json | grep credential_ready' \
  '  "credential_ready": true,
exit 0' 'grep -q "\"OPENAI_API_KEY\": \"sk-captured\"" "$ZORV_AGENT_TEST_CREDENTIAL_STORE" && ! grep -rq sk-captured demo'
row credential_stdin_blank repo 'printf "  \n" | "$zorv" agent new demo --provider openai --credential-stdin' \
  "! Credential may not be empty.
exit 2" '[ ! -e demo ] && [ ! -e "$ZORV_AGENT_TEST_CREDENTIAL_STORE" ]'
row known_key_env repo 'OPENAI_API_KEY=sk-env "$zorv" agent new demo --provider openai --json | grep credential_ready' \
  '  "credential_ready": true,
exit 0' '! grep -rq sk-env demo'
row dir_root repo '"$zorv" agent new demo --dir /' "! Agent destination may not be a filesystem root.
exit 2"
row dir_dotdot repo '"$zorv" agent new demo --dir x/../y' "! Agent destination may not contain '..'.
exit 2" '[ ! -e x ] && [ ! -e y ]'
row dir_relative_named repo 'mkdir demo; "$zorv" agent new demo --dir demo --json | grep path' '  "path": "demo",
exit 0' '[ -f demo/agent.project.json ] && [ ! -e demo/demo ]'
row dir_nested repo '"$zorv" agent new demo --dir a/b/ | head -n 1' "Created Zorv Agent Project 'demo' (basic) at a/b/demo
exit 0" '[ -f a/b/demo/agent.project.json ]'
row dir_not_empty repo 'mkdir demo; touch demo/.keep; "$zorv" agent new demo' "! Destination 'ROOT/demo' is not empty.
exit 2" '[ "$(ls -A demo)" = .keep ]'
row dir_is_file repo 'touch demo; "$zorv" agent new demo' "! Not a directory (os error 20)
exit 5" '[ -f demo ] && [ ! -s demo ]'
row dir_symlink repo 'mkdir real; ln -s real demo; "$zorv" agent new demo' "! Agent destination may not be a symlink.
exit 2" '[ -L demo ] && [ -z "$(ls -A real)" ]'
row staging_taken repo 'sh -c '"'"'mkdir .demo.zorv-agent-stage-$$ && exec "$zorv" agent new demo'"'" \
  "! Scaffold staging directory already exists.
exit 5" '[ ! -e demo ]'
row write_fails repo '(trap "" XFSZ; ulimit -f 2; "$zorv" agent new demo --profile full)' "! File too large (os error 27)
exit 5" '[ -z "$(ls -A | grep -v ^.git$)" ]'
row git_inside repo '"$zorv" agent new demo --json | grep "\"git\""' '  "git": true,
exit 0' '[ ! -e demo/.git ]'
row git_created plain '"$zorv" agent new demo --json | grep "\"git\""' '  "git": true,
exit 0' '[ -d demo/.git ]'
row git_skipped plain '"$zorv" agent new demo --no-git --json | grep "\"git\""' '  "git": false,
exit 0' '[ ! -e demo/.git ]'
row git_missing plain 'PATH=/nonexistent "$zorv" agent new demo' "! Failed to initialize Git: No such file or directory (os error 2)
exit 5" '[ -f demo/agent.project.json ]'
row install repo 'PATH=$scratch/bin:$PATH "$zorv" agent new demo --install | head -n 1' "vantry install in demo
exit 0"
row install_fails repo 'mkdir bin; cp "$scratch/bin/vantry-broken" bin/vantry; PATH=$PWD/bin:$PATH "$zorv" agent new demo --install' \
  "! vantry broke
! Vantry dependency installation failed.
exit 1" '[ -f demo/agent.project.json ]'
exit $failed
