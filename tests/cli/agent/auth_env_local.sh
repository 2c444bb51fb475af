#!/usr/bin/env bash
# agent auth with --project: the project's .env.local as read by the
# lookup (line rules, privacy, links, odd file kinds) and as rewritten by
# set and remove.
set -uo pipefail
zorv=$1
. "$(dirname "${BASH_SOURCE[0]}")/auth_fixture.sh"

project=$scratch/project
make_auth_project "$project"
mkdir -p "$project/sub"
env_local=$project/.env.local
row_dir=$project/sub

# set --project: a new file, sorted entry lines only, mode 0600.
printf 'sk-one-01\n' >"$scratch/in"
row_stdin=$scratch/in auth_row 0 "Configured OPENAI_API_KEY for OpenAI in the project .env.local." "" \
  -- set openai --from-stdin --project
expect_file "$env_local" 'OPENAI_API_KEY=sk-one-01\n' 600
expect_no_staging "$project"
auth_row 0 "OPENAI_API_KEY is configured for OpenAI via project .env.local." "" -- status openai --project
# Without --project the file is not consulted.
auth_row 0 "OPENAI_API_KEY is not configured for OpenAI. Run \`zorv agent auth set openai\`." "" -- status openai

# Comments, blanks and order are not kept; a later line wins.
printf '# header\nZED=1\n\n  # indented\nOPENAI_API_KEY=first\nAPI=x=y\nOPENAI_API_KEY=second\n' >"$env_local"
chmod 600 "$env_local"
row_stdin=$scratch/in auth_row 0 '{
  "contract": "zorv-agent-auth/v1",
  "credential_name": "DEEPSEEK_API_KEY",
  "scope": "project",
  "status": "configured",
  "storage": "project .env.local",
  "target": "deepseek"
}' "" -- set deepseek --from-stdin --project --json
expect_file "$env_local" 'API=x=y\nDEEPSEEK_API_KEY=sk-one-01\nOPENAI_API_KEY=second\nZED=1\n' 600

# remove --project: an absent name leaves the file byte for byte.
cp -p "$env_local" "$scratch/env.before"
auth_row 0 "No stored OpenRouter credential was found." "" -- remove openrouter --project
cmp -s "$env_local" "$scratch/env.before" || { echo "remove of an absent name changed .env.local"; failed=1; }
auth_row 0 '{
  "contract": "zorv-agent-auth/v1",
  "credential_name": "ZED",
  "scope": "project",
  "status": "removed",
  "target": "ZED"
}' "" -- remove --name ZED --project --json
expect_file "$env_local" 'API=x=y\nDEEPSEEK_API_KEY=sk-one-01\nOPENAI_API_KEY=second\n' 600
# The store is not touched by a project removal.
expect_absent "$store"

# Lines: content, then status and message of `status openai --project`.
line_row() {
  local content=$1 status=$2 message=$3
  printf "$content" >"$env_local"
  chmod 600 "$env_local"
  local out=""
  ((status == 0)) && out=$message && message=""
  auth_row "$status" "$out" "$message" -- status openai --project
}
found="OPENAI_API_KEY is configured for OpenAI via project .env.local."
missing="OPENAI_API_KEY is not configured for OpenAI. Run \`zorv agent auth set openai\`."
line_row '' 0 "$missing"
line_row '\n\n# only comments\r\n' 0 "$missing"
line_row '  OPENAI_API_KEY=sk-x-value  \r\n' 0 "$found"
line_row 'OPENAI_API_KEY= leading blank\n' 0 "$found"
line_row 'OPENAI_API_KEY=a=b-value' 0 "$found"
line_row '# c\n\nNOEQUALS\n' 2 "Malformed .env.local line 3."
line_row '\n  # c\nlower=x\n' 2 "Invalid credential name in .env.local line 3."
line_row 'OPENAI_API_KEY =x\n' 2 "Invalid credential name in .env.local line 1."
line_row 'export OPENAI_API_KEY=x\n' 2 "Invalid credential name in .env.local line 1."
line_row '=x\n' 2 "Invalid credential name in .env.local line 1."
line_row 'A=1\nOPENAI_API_KEY=\n' 2 "Credential may not be empty."
line_row 'OPENAI_API_KEY=   \n' 2 "Credential may not be empty."
line_row 'OPENAI_API_KEY=a\rb\n' 2 "Credential may not contain NUL or newline characters."
line_row 'OPENAI_API_KEY=\xff\n' 5 "stream did not contain valid UTF-8"
# A key under 8 bytes is refused when taken; other entries may be short.
line_row 'OPENAI_API_KEY=sk-1234\nDEBUG=1\n' 2 "Credential must be at least 8 bytes long."
line_row 'OPENAI_API_KEY=  sk-123\nDEBUG=1\n' 0 "$found"

# Privacy: a group-readable file fails even where the store holds the key.
printf '{"OPENAI_API_KEY": "sk-store"}\n' >"$store"
printf 'OPENAI_API_KEY=sk-x-value\n' >"$env_local"
for mode in 640 604 700 610; do
  chmod "$mode" "$env_local"
  want=1
  [[ $mode == 700 ]] && want=0
  if ((want)); then
    auth_row 1 "" "ROOT/project/.env.local must be private (chmod 600) before Zorv will read it." -- status openai --project
    printf 'sk-value-1' >"$scratch/in"
    row_stdin=$scratch/in auth_row 1 "" "ROOT/project/.env.local must be private (chmod 600) before Zorv will read it." \
      -- set openai --from-stdin --project
  else
    auth_row 0 "$found" "" -- status openai --project
  fi
done
[[ $(cat "$env_local") == OPENAI_API_KEY=sk-x-value ]] || { echo "a refused .env.local was changed"; failed=1; }
rm "$store"

# A link in the file's place is refused and left alone; a dangling one is no file.
rm "$env_local"
printf 'OPENAI_API_KEY=sk-x-value\n' >"$scratch/elsewhere"
chmod 600 "$scratch/elsewhere"
ln -s "$scratch/elsewhere" "$env_local"
auth_row 2 "" "Refusing symlinked .env.local." -- status openai --project
printf 'sk-value-1' >"$scratch/in"
row_stdin=$scratch/in auth_row 2 "" "Refusing symlinked .env.local." -- set openai --from-stdin --project
[[ -L $env_local ]] || { echo "the linked .env.local was replaced"; failed=1; }
rm "$env_local"
ln -s "$scratch/nowhere" "$env_local"
auth_row 0 "$missing" "" -- status openai --project
row_stdin=$scratch/in auth_row 2 "" "Refusing symlinked credential file." -- set openai --from-stdin --project
[[ -L $env_local ]] || { echo "the dangling link was replaced"; failed=1; }
expect_no_staging "$project"
rm "$env_local"
# A FIFO is refused at once instead of waiting for a writer.
mkfifo -m 600 "$env_local"
auth_row 5 "" "Invalid argument (os error 22)" -- status openai --project
rm "$env_local"

# Outside a project: set reads its value first, then fails.
mkdir -p "$scratch/outside/.git"
printf 'sk-value-1' >"$scratch/in"
row_dir=$scratch/outside row_stdin=$scratch/in auth_row 2 "" \
  "No Agent Project found; expected agent.project.json in this directory or a parent before the Git boundary." \
  -- set openai --from-stdin --project
row_dir=$scratch/outside auth_row 2 "" "Credential may not be empty." -- set openai --from-stdin --project

expect_no_staging "$project"
exit $failed
