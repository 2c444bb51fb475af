#!/usr/bin/env bash
# agent auth set/status/remove against the credential test store: the
# outcomes and reports, target refusals, value sources and size limits,
# and the store file's format, mode and faults.
set -uo pipefail
zorv=$1
. "$(dirname "${BASH_SOURCE[0]}")/auth_fixture.sh"

printf 'sk-test-01\r\n' >"$scratch/in"
row_stdin=$scratch/in auth_row 0 "Configured OPENAI_API_KEY for OpenAI in the OS credential store." "" \
  -- set openai --from-stdin
expect_file "$store" '{\n  "OPENAI_API_KEY": "sk-test-01"\n}\n' 600
expect_no_staging "$scratch"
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
}' "" LINEAR_API_TOKEN=lin-key-01 -- set --name LINEAR_API_TOKEN --from-env --json
expect_file "$store" '{\n  "LINEAR_API_TOKEN": "lin-key-01"\n}\n' 600

# A store that does not exist yet, in folders that do not either.
deep=$scratch/new/dir/store.json
printf 'sk-deep-01' >"$scratch/in"
row_stdin=$scratch/in auth_row 0 "Configured OPENAI_API_KEY for OpenAI in the OS credential store." "" \
  ZORV_AGENT_TEST_CREDENTIAL_STORE="$deep" -- set openai --from-stdin
expect_file "$deep" '{\n  "OPENAI_API_KEY": "sk-deep-01"\n}\n' 600
# remove rewrites the store even when the name is absent, creating it.
auth_row 0 "No stored DeepSeek credential was found." "" ZORV_AGENT_TEST_CREDENTIAL_STORE="$scratch/fresh.json" -- remove deepseek
expect_file "$scratch/fresh.json" '{}\n' 600
# An absent store reads as empty and is not created by a read.
auth_row 0 "OPENAI_API_KEY is not configured for OpenAI. Run \`zorv agent auth set openai\`." "" \
  ZORV_AGENT_TEST_CREDENTIAL_STORE="$scratch/none.json" -- status openai
expect_absent "$scratch/none.json"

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

expect_no_staging "$scratch"
exit $failed
