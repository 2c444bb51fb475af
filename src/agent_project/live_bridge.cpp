#include "agent_project/live_bridge.hpp"

#include "agent_project/child_run.hpp"
#include "agent_project/discovery.hpp"
#include "agent_project/key_forms.hpp"
#include "agent_project/packages.hpp"
#include "builtins/numbers.hpp"
#include "process/output_pump.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

constexpr std::string_view kLiveModelScript = "src/live_model.zorv";
constexpr std::string_view kResponseLabel = "Briskit live response";
// The members of the bridge's answer copied into the record, besides `ok`.
constexpr std::string_view kCopiedKeys[] = {"provider",      "model",      "request_id", "output_text",
                                            "finish_reason", "tool_calls", "usage",      "status_code",
                                            "contract_version"};

struct ProviderConfig {
    std::string text;  // handed to the bridge whole
    Json value;
};

AgentResult<ProviderConfig> read_provider_config(const std::string& root, const ProjectManifest& project) {
    auto text = read_project_file(join_project_path(root, project.runtime.provider_config));
    if (!text) return fail(io_error_to_agent_error(text.error()));
    auto read = read_json_document(*text, false);
    if (!read) return agent_fail("Malformed provider configuration: " + read.error(), 2);
    return ProviderConfig{std::move(*text), std::move(read->value)};
}

// Only the JSON value true opens private destinations to the bridge.
bool allows_insecure_localhost(const Json& config) {
    if (!config.is_object()) return false;
    auto found = config.find("allow_insecure_localhost");
    return found != config.end() && found->is_boolean() && found->get<bool>();
}

// The key, looked up once: the early lookup when it was for this variable.
AgentResult<std::string> live_key_value(const std::string& root, const std::string& variable, const Json& config,
                                        const LiveKey& early) {
    auto found = early.lookup && early.variable == variable ? *early.lookup
                                                            : resolve_provider_credential(variable, root);
    if (!found) return fail(std::move(found).error());
    if (!*found) return fail(provider_not_configured_error(variable, config));
    return std::move((*found)->value);
}

AgentResult<ChildRunRequest> bridge_request(const std::string& root, const std::string& pack,
                                            const ProviderConfig& config, const std::string& variable,
                                            const std::string& key, const std::string& prompt) {
    bool open_private = allows_insecure_localhost(config.value);
    std::vector<std::string> words{"--interpreter",  "--untrusted", "--allow-fs-read", "--allow-env-read",
                                   "--allow-net-client", "--allow-ai", "--allow-clock",   "--allow-random"};
    if (!open_private) words.push_back("--deny-private-net");
    words.push_back(join_project_path(root, kLiveModelScript));
    words.push_back(config.text);
    words.push_back(prompt);
    auto request = zorv_run_request(std::move(words), root);
    if (!request) return request;
    if (open_private) request->env.emplace_back("ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS", "1");
    request->env.emplace_back(variable, key);
    request->env.emplace_back("ZORV_MODULE_PATH", pack);
    request->label = "Briskit live provider bridge";
    return request;
}

// The ten-key record: `ok` and copies of the answer's members, null when missing.
std::string live_response_record(const Json& answer) {
    Json record = Json::object();
    record["ok"] = true;
    for (std::string_view key : kCopiedKeys) {
        auto found = answer.find(std::string(key));
        record[std::string(key)] = found != answer.end() ? *found : Json(nullptr);
    }
    return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

AgentResult<std::string> read_bridge_answer(const ChildRunOutcome& ran, const std::string& key) {
    if (!ran.success) {
        std::string out = redact_secret_trimmed(ran.stdout_raw, key);
        return agent_fail(out.empty() ? redact_secret_trimmed(ran.stderr_text, key) : out, 1);
    }
    auto answer = parse_json_output(lossy_utf8_text(ran.stdout_raw), kResponseLabel);
    if (!answer) return fail(std::move(answer).error());
    auto ok = answer->is_object() ? answer->find("ok") : answer->end();
    if (answer->is_object() && ok != answer->end() && *ok == Json(true)) {
        return redact_secret(live_response_record(*answer), key);
    }
    const Json::json_pointer message_at("/error/message");
    if (answer->contains(message_at) && answer->at(message_at).is_string()) {
        return agent_fail(redact_secret(answer->at(message_at).get_ref<const std::string&>(), key), 1);
    }
    return agent_fail("Briskit live provider request failed.", 1);
}

}  // namespace

LiveKey look_up_live_key(const std::string& root, const ProjectManifest& project) {
    LiveKey key;
    if (project.runtime.provider_fixture) return key;
    auto config = read_provider_config(root, project);
    if (!config) return key;
    auto variable = require_nonempty_string(config->value, "Provider configuration", "api_key_env");
    if (!variable) return key;
    key.variable = std::move(*variable);
    key.lookup = resolve_provider_credential(key.variable, root);
    return key;
}

ChildSecrets live_child_secrets(const LiveKey& key) {
    ChildSecrets secrets;
    if (key.variable.empty()) return secrets;
    secrets.env_remove.push_back(key.variable);
    if (key.lookup && *key.lookup && **key.lookup) secrets.redact_values = shown_key_forms((**key.lookup)->value);
    return secrets;
}

AgentResult<std::string> run_live_provider_bridge(const std::string& root, const ProjectManifest& project,
                                                  const std::string& prompt, const LiveKey& key) {
    auto pack = installed_package_path(root, "briskit");
    if (!pack) return fail(std::move(pack).error());
    auto config = read_provider_config(root, project);
    if (!config) return fail(std::move(config).error());
    auto variable = require_nonempty_string(config->value, "Provider configuration", "api_key_env");
    if (!variable) return fail(std::move(variable).error());
    auto value = live_key_value(root, *variable, config->value, key);
    if (!value) return fail(std::move(value).error());
    auto request = bridge_request(root, *pack, *config, *variable, *value, prompt);
    if (!request) return fail(std::move(request).error());
    auto ran = run_child(*request);
    if (!ran) return agent_fail("Failed to launch Briskit live provider bridge: " + ran.error().message, 5);
    return read_bridge_answer(*ran, *value);
}

AgentResult<std::string> run_live_provider_bridge(const std::string& root, const ProjectManifest& project,
                                                  const std::string& prompt) {
    return run_live_provider_bridge(root, project, prompt, LiveKey{});
}

AgentError provider_not_configured_error(std::string_view variable, const Json& config) {
    std::string provider = "custom";
    if (config.is_object()) {
        auto found = config.find("provider");
        if (found != config.end() && found->is_string()) provider = found->get<std::string>();
    }
    return AgentError{std::string(variable) + " is not configured. Run `zorv agent auth set " + provider +
                          "` or `zorv agent auth set " + provider + " --project`.",
                      1};
}

std::string redact_secret(std::string_view text, std::string_view key) {
    StreamRedactor redactor(shown_key_forms(key));
    redactor.push(text);
    return redactor.redact(true);
}

std::string redact_secret_trimmed(std::string_view bytes, std::string_view key) {
    return std::string(trim_unicode_space(redact_secret(lossy_utf8_text(bytes), key)));
}

}  // namespace zorv
