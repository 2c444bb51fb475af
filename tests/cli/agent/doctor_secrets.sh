#!/usr/bin/env bash
# The committed-secret scan through `doctor agent --json`: each row plants
# files in a fresh fixture project and names the files the check must list
# ("-" for none).
#   doctor_secrets.sh ZORV
set -uo pipefail
zorv=$(realpath "$1")
# The interpreter itself: a version-manager shim costs seconds a call.
python=/usr/bin/python3
[[ -x $python ]] || python=python3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/project_fixture.sh"
scratch=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$scratch"' EXIT

observed() {
  "$python" -c '
import json, sys
report = json.load(sys.stdin)
check = [c for c in report["checks"] if c["id"] == "agent.security.committed-secrets"][0]
print(check["observed"] if check["status"] == "fail" else "-")'
}

deep_dir() {  # a chain of N nested folders: l1/l2/.../lN
  local path=. i
  for ((i = 1; i <= $1; i++)); do path=$path/l$i; done
  echo "$path"
}

failed=0
row() {
  local name=$1 plant=$2 expected=$3
  local dir=$scratch/$name
  make_agent_fixture "$dir"
  (cd "$dir" && eval "$plant")
  local actual
  actual=$(cd "$dir" && timeout 20 env -u OPENAI_API_KEY "$zorv" doctor agent --json 2>&1 | observed)
  if [[ $actual != "$expected" ]]; then
    echo "row $name: expected '$expected', got '$actual'"
    failed=1
  fi
}

key=sk-proj-abcdef0123456789
row assignment "echo 'OPENAI_API_KEY=$key' >app.env" "review files: app.env"
row every_prefix "printf 'ANTHROPIC_API_KEY=x\n' >a; printf 'LUMBREL_TOKEN=x\n' >b; printf 'MCP_TOKEN=x\n' >c; printf 'BEARER_TOKEN=x\n' >d" \
  "review files: a, b, c, d"
row prefix_alone "printf 'OPENAI_API_KEY=\nMCP_TOKEN=   \n' >app.env" "-"
# Every provider preset's key name, with any value; other *_API_KEY,
# *_TOKEN and *_SECRET names unless the value is a stand-in.
row provider_keys "printf 'DEEPSEEK_API_KEY=x\n' >a; printf 'OPENROUTER_API_KEY=your-key-here\n' >b; printf 'CUSTOM_API_KEY=sk-c\n' >c; printf 'DEEPSEEK_API_KEY=  \n' >d" \
  "review files: a, b, c"
row credential_names "printf 'STRIPE_API_KEY=sk_live_0123abcd\n' >a; printf 'GITHUB_TOKEN=ghp_0123456789\n' >b; printf 'APP_SECRET=\"s3cr3t-v4lue\"\n' >c" \
  "review files: a, b, c"
row placeholders "printf 'STRIPE_API_KEY=\nGITHUB_TOKEN=your-token-here\nAPP_SECRET=\"<secret>\"\nX_TOKEN=\${X_TOKEN}\nY_API_KEY=xxxxxxxx\nZ_SECRET=changeme\nW_TOKEN=\x27  \x27\nV_API_KEY=# later\nU_TOKEN=REPLACE_ME\n' >app.env" "-"
row other_names "printf 'TOKEN=abc123\nmy_token=abc123\nAPI_KEY_FILE=/run/key\nexport GITHUB_TOKEN=ghp_0123456789\nA_TOKEN_URL=https://x\n' >app.env" "-"
row comment "printf '# OPENAI_API_KEY=$key\n  #MCP_TOKEN=x\n' >app.env" "-"
row indented "printf '   \tOPENAI_API_KEY=$key\n' >app.env" "review files: app.env"
row crlf "printf 'x=1\r\nMCP_TOKEN=t\r\n' >app.env" "review files: app.env"
row export_and_case "printf 'export OPENAI_API_KEY=$key\nopenai_api_key=$key\n' >app.env" "-"
row local_files "echo 'OPENAI_API_KEY=$key' >.env.local; chmod 600 .env.local; echo 'OPENAI_API_KEY=$key' >.env.example; mkdir sub; echo 'MCP_TOKEN=x' >sub/.env.local" "-"
row json_member "printf '{\"api_key\": \"$key\"}\n' >a.json; printf '{\"token\": \"sk-x\"}\n' >b.json" "review files: a.json, b.json"
row json_spacing "printf '{\"api_key\":\"$key\"}\n{\"api_key\":  \"$key\"}\n{\"api_key\": \"pk-1\"}\n' >a.json" "-"
row json_in_comment "printf '# \"token\": \"sk-x\"\n' >a.json" "-"
row size_limit "for n in 1048576:at 1048577:over; do { echo MCP_TOKEN=x; printf '%*s' \$((\${n%:*} - 12)) ''; } >\${n#*:}.env; done" \
  "review files: at.env"
row invalid_utf8 "printf 'MCP_TOKEN=x\n\xff\xfe\n' >bad.env; printf 'MCP_TOKEN=x\n\xc3\xa9\n' >good.env" "review files: good.env"
row skipped_folders "for d in .git .ostrill .vantry_tmp .eval-results vantry_packages deep/vantry_packages; do mkdir -p \$d; echo MCP_TOKEN=x >\$d/leak.env; done" "-"
row depth "mkdir -p $(deep_dir 9); echo MCP_TOKEN=x >$(deep_dir 8)/eight.env; echo MCP_TOKEN=x >$(deep_dir 9)/nine.env" \
  "review files: l1/l2/l3/l4/l5/l6/l7/l8/eight.env"
row once_and_sorted "mkdir -p z a; printf 'MCP_TOKEN=1\nMCP_TOKEN=2\n' >z/x; echo MCP_TOKEN=3 >a/y; echo MCP_TOKEN=4 >B" \
  "review files: B, a/y, z/x"
row links_and_fifo "mkdir real; echo MCP_TOKEN=x >real/f; ln -s real linked; mkdir cyc; ln -s ../cyc cyc/again; mkfifo pipe; ln -s pipe pipe_link; ln -s missing dangling" \
  "review files: linked/f, real/f"
row unreadable "mkdir closed; echo MCP_TOKEN=x >closed/f; echo MCP_TOKEN=x >shut.env; chmod 000 shut.env closed; [ -r shut.env ] && rm shut.env closed/f; :" "-"
exit $failed
