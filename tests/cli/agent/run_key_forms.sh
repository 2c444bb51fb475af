#!/usr/bin/env bash
# `agent run` in live mode hides the key in every form a child can show it:
# raw, JSON-escaped (short escapes and \uXXXX), percent-encoded, and inside
# the live response record the entrypoint is handed. Each key is tried from
# the test store and from .env.local; a key shorter than 8 bytes (from the
# environment) is hidden only where it stands as a word.
#   run_key_forms.sh ZORV
set -uo pipefail
zorv=$1
source "$(dirname "$0")/run_fixture.sh"
make_run_fixture "$scratch/L"
printf '%s\n' '{"provider":"custom","mode":"live","model":"m","base_url":"http://127.0.0.1:9/v1","api_key_env":"CUSTOM_API_KEY","allow_insecure_localhost":true}' \
  >"$scratch/L/config/model.json"
mkdir -p "$scratch/L/vantry_packages/briskit"
printf '%s\n' 'println(args()[1])' 'println(to_json(args()))' >"$scratch/L/src/main.zorv"

shows_key='let k = env("CUSTOM_API_KEY")
eprint("raw " + k)
eprint(to_json({"auth": k}))
eprint("u " + read_file("u.txt"))
eprint("p " + encode_uri_component(k))
exit(3)'
answers_key='println(to_json({"ok": true, "output_text": env("CUSTOM_API_KEY")}))'
record='{"contract_version":null,"finish_reason":null,"model":null,"ok":true,"output_text":"[REDACTED]","provider":null,"request_id":null,"status_code":null,"tool_calls":null,"usage":null}'
escaped=${record//\"/\\\"}
report_output=$(/usr/bin/python3 -c 'import json, sys; print(json.dumps(sys.argv[1]))' "$record"$'\n'"[\"hi\",\"$escaped\"]")

# key_rows LABEL KEY SOURCE: the three rows for one key kept in SOURCE
# ("store" or "env_local").
key_rows() {
  local label=$1 key=$2 source=$3 dir=$scratch/$1-$3
  cp -a "$scratch/L" "$dir"
  if [[ $source == store ]]; then
    /usr/bin/python3 -c 'import json, sys; json.dump({"CUSTOM_API_KEY": sys.argv[2]}, open(sys.argv[1], "w"))' \
      "$dir.store" "$key"
  else
    echo '{}' >"$dir.store"
    printf 'CUSTOM_API_KEY=%s\n' "$key" >"$dir/.env.local"
    chmod 600 "$dir/.env.local"
  fi
  # What JSON must escape, all as \u00xx, then as \u00XX.
  /usr/bin/python3 -c '
import sys
key = sys.argv[2]
form = lambda f: "".join(f % ord(c) if c in "\"\\" or ord(c) < 0x20 else c for c in key)
open(sys.argv[1], "w").write(form("\\u%04x") + " " + form("\\u%04X"))' "$dir/u.txt" "$key"
  printf '%s\n' "$shows_key" >"$dir/src/live_model.zorv"
  store=$dir.store run_row "$label-$source-shown" "$dir" 'err:raw [REDACTED]
err:{"auth":"[REDACTED]"}
err:u [REDACTED] [REDACTED]
err:p [REDACTED]
exit 1' -- hi
  printf '%s\n' "$answers_key" >"$dir/src/live_model.zorv"
  store=$dir.store run_row "$label-$source-record" "$dir" "out:$record
out:[\"hi\",\"$escaped\"]
exit 0" -- hi
  store=$dir.store run_row "$label-$source-report" "$dir" "out:{
out:  \"contract\": \"zorv-agent-run/v1\",
out:  \"integrations\": {},
out:  \"ostrill_id\": null,
out:  \"output\": $report_output,
out:  \"project\": \"demo\",
out:  \"provider_mode\": \"live\",
out:  \"status\": \"ok\"
out:}
exit 0" -- --json hi
}

for source in store env_local; do
  key_rows quote 'sk-q"uo\te' "$source"
  key_rows tab $'sk-tab\tkey-1' "$source"
  key_rows url 'sk-p/a+t h%1' "$source"
done

# A one-letter key from the environment: only the word is hidden.
d=$scratch/short
cp -a "$scratch/L" "$d"
printf '%s\n' 'eprint("bad key " + env("CUSTOM_API_KEY") + " here")' 'exit(3)' >"$d/src/live_model.zorv"
run_row short "$d" 'err:bad key [REDACTED] here
exit 1' CUSTOM_API_KEY=e -- hi

exit $failed
