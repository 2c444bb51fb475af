#!/usr/bin/env bash
# agent auth against a real Secret Service (a scratch gnome-keyring on a
# private session bus, tests/peers/with_keyring.sh), cross-checked with
# secret-tool; and the store's absence when there is no bus at all.
set -uo pipefail
zorv=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ ${2:-} != inside ]]; then
  command -v secret-tool >/dev/null || { echo "secret-tool is not installed"; exit 77; }
  bash "$here/../../peers/with_keyring.sh" bash "${BASH_SOURCE[0]}" "$zorv" inside
  exit $?
fi

. "$here/auth_fixture.sh"
# The keyring's session, kept through the rows' clean environment.
keyring_env=(DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" ZORV_AGENT_TEST_CREDENTIAL_STORE=)
lookup() { secret-tool lookup service ai.zorv.agent username "$1"; }

printf 'sk-keyring\r\n' >"$scratch/in"
row_stdin=$scratch/in auth_row 0 "Configured OPENAI_API_KEY for OpenAI in the OS credential store." "" \
  "${keyring_env[@]}" -- set openai --from-stdin
[[ $(lookup OPENAI_API_KEY) == sk-keyring ]] || { echo "secret-tool does not find the stored key"; failed=1; }
auth_row 0 '{
  "contract": "zorv-agent-auth/v1",
  "credential_name": "OPENAI_API_KEY",
  "source": "OS credential store",
  "status": "configured",
  "target": "openai"
}' "" "${keyring_env[@]}" -- status openai --json
# Replacing keeps one item.
printf 'sk-second' >"$scratch/in"
row_stdin=$scratch/in auth_row 0 "Configured OPENAI_API_KEY for OpenAI in the OS credential store." "" \
  "${keyring_env[@]}" -- set openai --from-stdin
[[ $(lookup OPENAI_API_KEY) == sk-second ]] || { echo "secret-tool does not find the replaced key"; failed=1; }
# What secret-tool stores, the auth command finds.
printf 'lin-tool' | secret-tool store --label=tool service ai.zorv.agent username LINEAR_API_TOKEN
auth_row 0 "LINEAR_API_TOKEN is configured for connector LINEAR_API_TOKEN via OS credential store." "" \
  "${keyring_env[@]}" -- status --name LINEAR_API_TOKEN
auth_row 0 "Removed OpenAI credential." "" "${keyring_env[@]}" -- remove openai
lookup OPENAI_API_KEY >/dev/null && { echo "the removed key is still in the keyring"; failed=1; }
auth_row 0 "No stored OpenAI credential was found." "" "${keyring_env[@]}" -- remove openai
auth_row 0 "OPENAI_API_KEY is not configured for OpenAI. Run \`zorv agent auth set openai\`." "" \
  "${keyring_env[@]}" -- status openai
[[ $(lookup LINEAR_API_TOKEN) == lin-tool ]] || { echo "another entry was touched"; failed=1; }

# Without its support library beside the binary the store is unavailable
# even with a Secret Service running, in the words of a failed installation.
mkdir -p "$scratch/bare"
ln "$zorv" "$scratch/bare/zorv" 2>/dev/null || cp "$zorv" "$scratch/bare/zorv"
zorv=$scratch/bare/zorv auth_row 1 "" \
  "OS credential store is unavailable: No default store has been set, so cannot search or create entries" \
  "${keyring_env[@]}" -- status --name LINEAR_API_TOKEN

exit $failed
