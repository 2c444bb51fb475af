#!/usr/bin/env bash
# `agent run` in live mode: the provider bridge's command line and
# environment, its answers and failures, the key's redaction, and the
# entrypoint that never sees the key. Stand-in bridges print canned
# answers; one row asks a loopback HTTP server.
#   run_live.sh ZORV
set -uo pipefail
zorv=$1
source "$(dirname "$0")/run_fixture.sh"
key=sk-live-secret-1
printf '{"CUSTOM_API_KEY": "%s"}\n' "$key" >"$store"
chmod 600 "$store"
live_config='{"provider":"custom","mode":"live","model":"m","base_url":"http://127.0.0.1:9/v1","api_key_env":"CUSTOM_API_KEY","allow_insecure_localhost":true}'
make_run_fixture "$scratch/L"
printf '%s\n' "$live_config" >"$scratch/L/config/model.json"
mkdir -p "$scratch/L/vantry_packages/briskit"
echo 'println(args()[1])' >"$scratch/L/src/main.zorv"

# live_row NAME BRIDGE EXPECTED [NAME=VALUE...] -- ARGS...: a copy of the
# live fixture with BRIDGE as src/live_model.zorv; $config and $main, when
# set, replace the provider configuration and the entrypoint.
live_row() {
  local name=$1 bridge=$2
  shift 2
  local dir=$scratch/$name
  cp -a "$scratch/L" "$dir"
  printf '%s\n' "$bridge" >"$dir/src/live_model.zorv"
  [[ -n ${config:-} ]] && printf '%s\n' "$config" >"$dir/config/model.json"
  [[ -n ${main:-} ]] && printf '%s\n' "$main" >"$dir/src/main.zorv"
  run_row "$name" "$dir" "$@"
}

answer='println("bridge log")
println(to_json({"ok": true, "output_text": "answer to " + args()[1], "model": "m", "extra": 1}))'
live_row ok "$answer" 'out:{"contract_version":null,"finish_reason":null,"model":"m","ok":true,"output_text":"answer to hi","provider":null,"request_id":null,"status_code":null,"tool_calls":null,"usage":null}
exit 0' -- hi
live_row ok_json "$answer" 'out:{
out:  "contract": "zorv-agent-run/v1",
out:  "integrations": {},
out:  "ostrill_id": null,
out:  "output": "{\"contract_version\":null,\"finish_reason\":null,\"model\":\"m\",\"ok\":true,\"output_text\":\"answer to Hello\",\"provider\":null,\"request_id\":null,\"status_code\":null,\"tool_calls\":null,\"usage\":null}",
out:  "project": "demo",
out:  "provider_mode": "live",
out:  "status": "ok"
out:}
exit 0' -- --json
# The entrypoint's live flags, and no key in its environment even when ours has it.
main='println(replace(to_json(read_file("/proc/self/cmdline")), "\\u0000", " "))
println("key: [" + env("CUSTOM_API_KEY") + "]")' live_row entry_view "$answer" \
  'out:"{zorv} run --untrusted --allow-fs-read --allow-clock --allow-ai --allow-env-read --allow-net-client --deny-private-net src/main.zorv -- hi {\"contract_version\":null,\"finish_reason\":null,\"model\":\"m\",\"ok\":true,\"output_text\":\"answer to hi\",\"provider\":null,\"request_id\":null,\"status_code\":null,\"tool_calls\":null,\"usage\":null} "
out:key: []
exit 0' CUSTOM_API_KEY=sk-from-env -- hi
# The key in the prompt reaches the entrypoint, but not its failure text.
main='eprint("got " + args()[0])
exit(2)' live_row entry_fail_redacted "$answer" 'err:got [REDACTED]
exit 1' -- "$key"

# What the bridge sees, shown through its failure (redacted standard output).
view='println(replace(to_json(read_file("/proc/self/cmdline")), "\\u0000", " "))
println("key: " + env("CUSTOM_API_KEY"))
println("private: [" + env("ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS") + "]")
println("modules: " + env("ZORV_MODULE_PATH"))
exit(1)'
live_row bridge_view "$view" 'err:"{zorv} run --interpreter --untrusted --allow-fs-read --allow-env-read --allow-net-client --allow-ai --allow-clock --allow-random {root}/src/live_model.zorv {\"provider\":\"custom\",\"mode\":\"live\",\"model\":\"m\",\"base_url\":\"http://127.0.0.1:9/v1\",\"api_key_env\":\"CUSTOM_API_KEY\",\"allow_insecure_localhost\":true}\n -x "
err:key: [REDACTED]
err:private: [1]
err:modules: {root}/vantry_packages/briskit
exit 1' -- -- -x
# Only the JSON value true opens private destinations.
config='{"provider":"custom","mode":"live","model":"m","base_url":"https://models.example/v1","api_key_env":"CUSTOM_API_KEY","allow_insecure_localhost":"true"}' live_row bridge_view_deny "$view" 'err:"{zorv} run --interpreter --untrusted --allow-fs-read --allow-env-read --allow-net-client --allow-ai --allow-clock --allow-random --deny-private-net {root}/src/live_model.zorv {\"provider\":\"custom\",\"mode\":\"live\",\"model\":\"m\",\"base_url\":\"https://models.example/v1\",\"api_key_env\":\"CUSTOM_API_KEY\",\"allow_insecure_localhost\":\"true\"}\n hi "
err:key: [REDACTED]
err:private: []
err:modules: {root}/vantry_packages/briskit
exit 1' CUSTOM_API_KEY=sk-from-env -- hi

# The bridge's failures.
live_row stderr_key "eprint(\"bad key \" + env(\"CUSTOM_API_KEY\"))
exit(3)" 'err:bad key [REDACTED]
exit 1' -- hi
live_row stdout_first 'println("  out text  ")
eprint("err text")
exit(1)' 'err:out text
exit 1' -- hi
live_row silent 'exit(1)' 'err:
exit 1' -- hi
live_row not_json 'println("no json here")' 'err:Briskit live response was not valid JSON.
exit 1' -- hi
live_row not_ok 'println(to_json({"ok": false}))' 'err:Briskit live provider request failed.
exit 1' -- hi
live_row ok_string 'println(to_json({"ok": "true", "output_text": "x"}))' 'err:Briskit live provider request failed.
exit 1' -- hi
live_row error_message 'println(to_json({"ok": false, "error": {"message": "rejected " + env("CUSTOM_API_KEY")}}))' \
  'err:rejected [REDACTED]
exit 1' -- hi
live_row error_not_string 'println(to_json({"ok": false, "error": {"message": 3}}))' \
  'err:Briskit live provider request failed.
exit 1' -- hi
live_row answer_number 'println("7")' 'err:Briskit live provider request failed.
exit 1' -- hi
live_row key_in_answer 'println(to_json({"ok": true, "output_text": env("CUSTOM_API_KEY")}))' \
  'out:{"contract_version":null,"finish_reason":null,"model":null,"ok":true,"output_text":"[REDACTED]","provider":null,"request_id":null,"status_code":null,"tool_calls":null,"usage":null}
exit 0' -- hi

# Before the bridge: its pack, then the key.
d=$scratch/no_briskit
cp -a "$scratch/L" "$d"
rm -r "$d/vantry_packages/briskit"
run_row no_briskit "$d" 'err:briskit is not installed. Run `vantry install` from the Agent Project root.
exit 1' -- hi
config='{"provider":"openai","mode":"live","model":"gpt-4.1-mini","base_url":"https://api.openai.com/v1","api_key_env":"OPENAI_API_KEY"}' \
  live_row no_key "$answer" 'err:OPENAI_API_KEY is not configured. Run `zorv agent auth set openai` or `zorv agent auth set openai --project`.
exit 1' -- hi
live_row store_refused "$answer" 'err:OS credential store is unavailable: No default store has been set, so cannot search or create entries
exit 1' ZORV_AGENT_TEST_CREDENTIAL_STORE= -- hi

# A real round trip: the bridge posts to a loopback server that keeps
# what it was sent.
cat >"$scratch/server.py" <<'P'
import http.server, sys
port_file, seen_file = sys.argv[1], sys.argv[2]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        with open(seen_file, "ab") as seen:
            seen.write(self.path.encode() + b" " + body + b"\n")
        reply = b"provider says hi"
        self.send_response(200)
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
P
/usr/bin/python3 "$scratch/server.py" "$scratch/port" "$scratch/seen" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; rm -rf "$scratch"' EXIT
for _ in $(seq 1 500); do [[ -s $scratch/port ]] && break; sleep 0.02; done
port=$(cat "$scratch/port")
config=${live_config/127.0.0.1:9/127.0.0.1:$port} live_row server 'let config = parse_json(args()[0])
let sent = to_json({"prompt": args()[1], "key": env(config["api_key_env"])})
let reply = http_post(config["base_url"] + "/chat", sent)
println(to_json({"ok": true, "output_text": reply["body"], "status_code": reply["status"]}))' \
  'out:{"contract_version":null,"finish_reason":null,"model":null,"ok":true,"output_text":"provider says hi","provider":null,"request_id":null,"status_code":200,"tool_calls":null,"usage":null}
exit 0' -- hi
kill "$server_pid"
wait "$server_pid" 2>/dev/null
if [[ $(cat "$scratch/seen" 2>/dev/null) != "/v1/chat {\"key\":\"$key\",\"prompt\":\"hi\"}" ]]; then
  echo "row server: the server saw:"; cat "$scratch/seen"
  failed=1
fi

# Ostrill, like the adapters and the entrypoint, runs without the key.
cp -a "$scratch/L" "$scratch/O"
/usr/bin/python3 - "$scratch/O/agent.project.json" <<'P'
import json, sys
m = json.load(open(sys.argv[1]))
m["integrations"] = {"ostrill": True}
m["integration_configs"] = {"observability": "config/observability.json"}
json.dump(m, open(sys.argv[1], "w"), indent=2)
P
echo '{}' >"$scratch/O/config/observability.json"
printf '%s\n' "$answer" >"$scratch/O/src/live_model.zorv"
mkdir -p "$scratch/O/vantry_packages/ostrill"
printf '%s\n' 'append_file("seen.log", "key: [" + env("CUSTOM_API_KEY") + "]\n")' 'println("Started run: r-7")' \
  >"$scratch/O/vantry_packages/ostrill/ostrill.zorv"
run_row ostrill_without_key "$scratch/O" 'out:{"contract_version":null,"finish_reason":null,"model":"m","ok":true,"output_text":"answer to hi","provider":null,"request_id":null,"status_code":null,"tool_calls":null,"usage":null}
exit 0' CUSTOM_API_KEY=sk-from-env -- hi
seen=$(cat "$scratch/O/vantry_packages/ostrill/seen.log")
if [[ $seen != $'key: []\nkey: []' ]]; then
  printf 'row ostrill_without_key: Ostrill saw:\n%s\n' "$seen"
  failed=1
fi

exit $failed
