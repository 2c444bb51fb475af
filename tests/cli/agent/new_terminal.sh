#!/usr/bin/env bash
# `agent new` on a terminal, through a pseudo-terminal: the provider menu
# on standard error and the hidden credential prompt on the terminal. The
# typed key is never echoed and never lands in the project.
#   new_terminal.sh ZORV
set -uo pipefail
zorv=$(realpath "$1")
# The interpreter itself: a version-manager shim costs seconds a call.
python=/usr/bin/python3
[[ -x $python ]] || python=python3
scratch=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$scratch"' EXIT
unset OPENAI_API_KEY OPENROUTER_API_KEY DEEPSEEK_API_KEY

failed=0
# row NAME ANSWERS EXPECTED_STATUS TEXT_THAT_MUST_SHOW... ; ANSWERS are the
# lines typed, each sent once the terminal shows the prompt before it.
row() {
  local name=$1 answers=$2 status=$3
  shift 3
  local dir=$scratch/$name
  mkdir -p "$dir"
  git init --quiet "$dir"
  local out
  out=$(cd "$dir" && ZORV_AGENT_TEST_CREDENTIAL_STORE=$dir.store "$python" - "$zorv" "$answers" <<'P'
import os, pty, sys
zorv, answers = sys.argv[1], sys.argv[2].split("|") if sys.argv[2] else []
pid, fd = pty.fork()
if pid == 0:
    os.execv(zorv, [zorv, "agent", "new", "demo"])
seen = b""
prompts = [b"Provider [1]: ", b"(input hidden): "]
answered = 0
while True:
    shown = sum(seen.count(prompt) for prompt in prompts)
    while answers and answered < shown:
        os.write(fd, answers.pop(0).encode() + b"\n")
        answered += 1
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
_, status = os.waitpid(pid, 0)
sys.stdout.write(seen.decode(errors="replace").replace("\r\n", "\n"))
print(f"exit {os.waitstatus_to_exitcode(status)}")
P
)
  [[ $out == *"exit $status" ]] || { echo "row $name: expected exit $status"$'\n'"$out"; failed=1; }
  local text
  for text in "$@"; do
    if [[ $text == !* ]]; then
      [[ $out != *"${text:1}"* ]] || { echo "row $name: must not show '${text:1}'"$'\n'"$out"; failed=1; }
    else
      [[ $out == *"$text"* ]] || { echo "row $name: missing '$text'"$'\n'"$out"; failed=1; }
    fi
  done
}

menu="Choose a model provider:
  1. OpenAI (recommended)
  2. OpenRouter
  3. DeepSeek
  4. Offline fixture
Provider [1]: "
row fixture_by_number "4" 0 "$menu" "Created Zorv Agent Project 'demo' (basic)"
row fixture_by_name " fixture " 0 "Created Zorv Agent Project"
row bad_choice "5" 2 "Unknown provider choice. Select 1, 2, 3, or 4."
row custom_refused "custom" 2 "Unknown provider choice. Select 1, 2, 3, or 4."
row openai_default_hidden "|sk-typed-secret" 0 \
  "No saved OpenAI credential was found. Enter it once to store it securely (input hidden): " \
  "Created Zorv Agent Project" "!sk-typed-secret"
grep -q '"OPENAI_API_KEY": "sk-typed-secret"' "$scratch/openai_default_hidden.store" || { echo "key not stored"; failed=1; }
grep -rq sk-typed-secret "$scratch/openai_default_hidden/demo" && { echo "key written into the project"; failed=1; }
row deepseek_blank_key "3|   " 2 "Credential may not be empty."
exit $failed
