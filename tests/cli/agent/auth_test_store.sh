#!/usr/bin/env bash
# agent auth set/status/remove against the credential test store: the
# outcomes and reports, target refusals, value sources and size limits,
# and the store file's format, mode and faults.
set -uo pipefail
zorv=$1
. "$(dirname "${BASH_SOURCE[0]}")/auth_fixture.sh"

printf 'sk-test\r\n' >"$scratch/in"
row_stdin=$scratch/in auth_row 0 "Configured OPENAI_API_KEY for OpenAI in the OS credential store." "" \
  -- set openai --from-stdin
expect_file "$store" '{\n  "OPENAI_API_KEY": "sk-test"\n}\n' 600
expect_absent "$scratch/.zorv-credential-$$.tmp"
auth_row 0 "OPENAI_API_KEY is configured for OpenAI via OS credential store." "" -- status openai
auth_row 0 '{
  "contract": "zorv-agent-auth/v1",
  "credential_name": "OPENAI_API_KEY",
  "source": "OS credential store",
  "status": "configured",
  "target": "openai"
}' "" -- status openai --json
# The environment comes first; a blank variable is passed over.
auth_row 0 "OPENAI_API_KEY is configured for OpenAI via environment." "" OPENAI_API_KEY=" padded " -- status openai
auth_row 0 "OPENAI_API_KEY is configured for OpenAI via OS credential store." "" OPENAI_API_KEY="   " -- status openai
auth_row 0 "Removed OpenAI credential." "" -- remove openai
auth_row 0 "No stored OpenAI credential was found." "" -- remove openai
expect_file "$store" '{}\n' 600
auth_row 0 '{
  "contract": "zorv-agent-auth/v1",
  "credential_name": "OPENAI_API_KEY",
  "scope": "user",
  "status": "not_found",
  "target": "openai"
}' "" -- remove openai --json
auth_row 0 '{
  "contract": "zorv-agent-auth/v1",
  "credential_name": "DEEPSEEK_API_KEY",
  "source": null,
  "status": "missing",
  "target": "deepseek"
}' "" -- status deepseek --json
auth_row 0 "LINEAR_API_TOKEN is not configured for connector LINEAR_API_TOKEN. Run \`zorv agent auth set --name LINEAR_API_TOKEN\`." "" \
  -- status --name LINEAR_API_TOKEN
auth_row 0 "OPENROUTER_API_KEY is not configured for OpenRouter. Run \`zorv agent auth set openrouter\`." "" \
  -- status openrouter

# Targets, refused before any input is read.
auth_row 2 "" "Fixture mode does not use a credential." -- set fixture --from-stdin
auth_row 2 "" "Unknown provider 'OpenAI'. Expected one of: openai, openrouter, deepseek, custom." -- set OpenAI
auth_row 2 "" "--name must be an uppercase environment-variable name such as LINEAR_API_TOKEN." -- set --name linear_token
auth_row 2 "" "Provide a built-in provider name or --name <CREDENTIAL_ENV> for a connector." -- set --from-stdin
auth_row 2 "" "Provide a built-in provider name or --name <CREDENTIAL_ENV> for a connector." -- remove
# With --json a refusal is the error report on stderr, nothing on stdout.
auth_row 2 "" '{
  "contract": "zorv-agent-error/v1",
  "exit_code": 2,
  "message": "Fixture mode does not use a credential.",
  "status": "error"
}' -- status fixture --json

# Value sources.
auth_row 2 "" "Interactive credential entry requires a terminal. Use --from-stdin for automation or --from-env to import the configured provider variable." \
  -- set openai
auth_row 1 "" "CUSTOM_API_KEY is not set. Remove --from-env to enter the credential securely." -- set custom --from-env
auth_row 2 "" "Credential may not be empty." CUSTOM_API_KEY= -- set custom --from-env
auth_row 0 '{
  "contract": "zorv-agent-auth/v1",
  "credential_name": "LINEAR_API_TOKEN",
  "scope": "user",
  "status": "configured",
  "storage": "OS credential store",
  "target": "LINEAR_API_TOKEN"
}' "" LINEAR_API_TOKEN=lin-1 -- set --name LINEAR_API_TOKEN --from-env --json
expect_file "$store" '{\n  "LINEAR_API_TOKEN": "lin-1"\n}\n' 600

# Sizes and line ends on standard input: (bytes of 'k', tail, status, message).
size_row() {
  local count=$1 tail=$2 status=$3 message=$4
  { head -c "$count" /dev/zero | tr '\0' k; printf "$tail"; } >"$scratch/in"
  local out=""
  ((status == 0)) && out="Configured DEEPSEEK_API_KEY for DeepSeek in the OS credential store."
  row_stdin=$scratch/in auth_row "$status" "$out" "$message" -- set deepseek --from-stdin
}
size_row 65536 '' 0 ""
size_row 65537 '' 2 "Credential exceeds the 64 KiB safety limit."
size_row 65536 '\r\n' 0 ""
size_row 65537 '\r\n' 2 "Credential exceeds the 64 KiB safety limit."
size_row 200000 '' 2 "Credential exceeds the 64 KiB safety limit."
size_row 3 '\n\n\n\r\n' 0 ""
size_row 3 '\nmore\n' 2 "Credential may not contain NUL or newline characters."
size_row 3 '\0k' 2 "Credential may not contain NUL or newline characters."
size_row 0 '  \t \n' 2 "Credential may not be empty."
size_row 0 '\n' 2 "Credential may not be empty."
size_row 2 '\xff\n' 5 "Could not read credential from stdin: stream did not contain valid UTF-8"
# The last accepted value of those rows: three bytes.
expect_file "$store" '{\n  "DEEPSEEK_API_KEY": "kkk",\n  "LINEAR_API_TOKEN": "lin-1"\n}\n' 600

# A store that does not exist yet, in folders that do not either.
deep=$scratch/new/dir/store.json
printf 'sk-deep' >"$scratch/in"
row_stdin=$scratch/in auth_row 0 "Configured OPENAI_API_KEY for OpenAI in the OS credential store." "" \
  ZORV_AGENT_TEST_CREDENTIAL_STORE="$deep" -- set openai --from-stdin
expect_file "$deep" '{\n  "OPENAI_API_KEY": "sk-deep"\n}\n' 600
# remove rewrites the store even when the name is absent, creating it.
auth_row 0 "No stored DeepSeek credential was found." "" ZORV_AGENT_TEST_CREDENTIAL_STORE="$scratch/fresh.json" -- remove deepseek
expect_file "$scratch/fresh.json" '{}\n' 600
# An absent store reads as empty and is not created by a read.
auth_row 0 "OPENAI_API_KEY is not configured for OpenAI. Run \`zorv agent auth set openai\`." "" \
  ZORV_AGENT_TEST_CREDENTIAL_STORE="$scratch/none.json" -- status openai
expect_absent "$scratch/none.json"

# Malformed stores are reported by position only: no byte of them is shown.
bad_store_row() {
  local content=$1 message=$2
  printf "$content" >"$scratch/bad.json"
  cp "$scratch/bad.json" "$scratch/bad.before"
  auth_row 2 "" "Malformed credential test store: $message" ZORV_AGENT_TEST_CREDENTIAL_STORE="$scratch/bad.json" \
    -- status openai
  if grep -q "sk-secret" "$scratch/stderr" "$scratch/stdout"; then
    echo "a malformed store's secret was shown"
    failed=1
  fi
  printf 'x' >"$scratch/in"
  row_stdin=$scratch/in auth_row 2 "" "Malformed credential test store: $message" \
    ZORV_AGENT_TEST_CREDENTIAL_STORE="$scratch/bad.json" -- set openai --from-stdin
  cmp -s "$scratch/bad.json" "$scratch/bad.before" || { echo "a malformed store was changed"; failed=1; }
}
bad_store_row '{"OPENAI_API_KEY": sk-secret}' "syntax error while parsing value - invalid literal at line 1 column 20"
bad_store_row '{\n  "OPENAI_API_KEY": "sk-secret\n"}' "syntax error while parsing value - invalid string: control character U+000A (LF) must be escaped to \\u000A or \\n at line 3 column 0"
bad_store_row '{"A": "sk-secret", "B": 7}' "expected a string value at line 1 column 26"
bad_store_row '["sk-secret"]' "expected an object at line 1 column 13"
bad_store_row '{"A": "sk-secret"} x' "syntax error while parsing value - invalid literal; expected end of input at line 1 column 20"

# A symbolic link in the store's place is refused and left alone.
printf '{}\n' >"$scratch/real.json"
ln -s "$scratch/real.json" "$scratch/link.json"
auth_row 2 "" "Refusing symlinked credential test store." ZORV_AGENT_TEST_CREDENTIAL_STORE="$scratch/link.json" -- status openai
[[ -L $scratch/link.json ]] || { echo "the linked store was replaced"; failed=1; }
# An empty variable means the OS store. There is no session bus here
# (no DBUS_SESSION_BUS_ADDRESS, DISPLAY or XDG_RUNTIME_DIR): every store
# operation reports the store as unavailable.
unavailable="OS credential store is unavailable: No default store has been set, so cannot search or create entries"
auth_row 1 "" "$unavailable" ZORV_AGENT_TEST_CREDENTIAL_STORE= -- status openai
row_stdin=$scratch/in auth_row 1 "" "$unavailable" ZORV_AGENT_TEST_CREDENTIAL_STORE= -- set openai --from-stdin
auth_row 1 "" "$unavailable" ZORV_AGENT_TEST_CREDENTIAL_STORE= -- remove openai
# The environment still answers first, without touching the store.
auth_row 0 "OPENAI_API_KEY is configured for OpenAI via environment." "" ZORV_AGENT_TEST_CREDENTIAL_STORE= \
  OPENAI_API_KEY=sk-env -- status openai

# GLib is loaded for the OS store only: never by a run, nor by a lookup
# that the environment answers.
echo 'print(1)' >"$scratch/empty.zorv"
loads_glib() { env -i PATH=/usr/bin:/bin LD_DEBUG=libs "$@" 2>&1 >/dev/null | grep -c 'calling init: .*libglib'; }
[[ $(loads_glib "$zorv" run "$scratch/empty.zorv") == 0 ]] || { echo "zorv run loaded GLib"; failed=1; }
[[ $(loads_glib env OPENAI_API_KEY=k "$zorv" agent auth status openai) == 0 ]] || { echo "an environment lookup loaded GLib"; failed=1; }
[[ $(loads_glib "$zorv" agent auth status openai) != 0 ]] || { echo "the OS store lookup did not load GLib (is LD_DEBUG honoured?)"; failed=1; }

exit $failed
