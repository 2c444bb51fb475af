/*
 * Holds the table of known providers and checks a project's configuration against it. The check
 * reads the file, requires a known provider, a model and a mode, and then either accepts the
 * fixture pair or hands a live configuration to check_live for its endpoint and key name. The
 * first failing step ends the check with its error. On success the boolean says which mode
 * applies, so a result of false is a valid live configuration and not a failure.
 */
#include "agent_project/provider_config.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace zorv {

namespace {

constexpr std::string_view kWhat = "Provider configuration";

// The ids here are repeated in kProviderIds in the header in the same order, so a new row has to
// be added in both places and the array size raised.
constexpr std::array<std::pair<std::string_view, ProviderPreset>, 5> kPresets{{
    {"openai", {"live", "https://api.openai.com/v1", "OPENAI_API_KEY", "OPENAI_API_KEY=\n"}},
    {"openrouter", {"live", "https://openrouter.ai/api/v1", "OPENROUTER_API_KEY", "OPENROUTER_API_KEY=\n"}},
    {"deepseek", {"live", "https://api.deepseek.com/v1", "DEEPSEEK_API_KEY", "DEEPSEEK_API_KEY=\n"}},
    // A reserved name (RFC 2606) that resolves nowhere until replaced.
    {"custom", {"live", "https://provider.example.invalid/v1", "CUSTOM_API_KEY", "CUSTOM_API_KEY=\n"}},
    {"fixture", {"fixture", "", "", "# Fixture mode requires no credentials.\n"}},
}};


// Plain HTTP is allowed only to the loopback host with an explicit port,
// and only when the configuration opts in.
bool permitted_loopback(std::string_view url, const Json& config) {
    bool loopback = url.size() >= 17 && (url.starts_with("http://127.0.0.1:") || url.starts_with("http://localhost:"));
    auto opt_in = config.find("allow_insecure_localhost");
    // The opt-in has to be the JSON boolean true; the string "true" or the number 1 does not
    // count.
    return loopback && opt_in != config.end() && opt_in->is_boolean() && opt_in->get<bool>();
}

AgentResult<bool> check_live(const Json& config, const std::string& provider) {
    if (provider == "fixture") return agent_fail("Provider configuration uses an inconsistent provider and mode.", 2);
    auto base_url = require_nonempty_string(config, kWhat, "base_url");
    if (!base_url) return fail(std::move(base_url).error());
    auto key_env = require_nonempty_string(config, kWhat, "api_key_env");
    if (!key_env) return fail(std::move(key_env).error());
    if (!is_credential_name(*key_env)) {
        return agent_fail("Provider configuration api_key_env must be an uppercase environment variable name.", 2);
    }
    if (base_url->find_first_of("@?#") != std::string::npos) {
        return agent_fail("Provider base_url may not contain credentials, query parameters, or fragments.", 2);
    }
    if (base_url->starts_with("https://") || permitted_loopback(*base_url, config)) return false;
    return agent_fail("Provider base_url must use HTTPS; loopback HTTP requires allow_insecure_localhost.", 2);
}

}  // namespace

std::optional<ProviderPreset> provider_preset(std::string_view provider) {
    for (const auto& [id, preset] : kPresets) {
        if (id == provider) return preset;
    }
    return std::nullopt;
}

AgentResult<bool> validate_provider_config(const std::string& path) {
    auto config = read_json_file(path, "provider configuration");
    if (!config) return fail(std::move(config).error());
    auto provider = require_nonempty_string(*config, kWhat, "provider");
    if (!provider) return fail(std::move(provider).error());
    // The preset serves only to show that the id is known; its URL and key name are not compared
    // with the configured ones.
    if (!provider_preset(*provider)) return agent_fail("Unsupported provider '" + *provider + "'.", 2);
    if (auto model = require_nonempty_string(*config, kWhat, "model"); !model) return fail(std::move(model).error());
    auto mode = require_nonempty_string(*config, kWhat, "mode");
    if (!mode) return fail(std::move(mode).error());
    if (*mode == "live") return check_live(*config, *provider);
    if (*mode == "fixture") {
        // The fixture provider and the fixture mode are valid only together; check_live refuses
        // the opposite mix.
        if (*provider == "fixture") return true;
        return agent_fail("Provider configuration uses an inconsistent provider and mode.", 2);
    }
    return agent_fail("Provider configuration mode must be 'fixture' or 'live'.", 2);
}

bool is_credential_name(std::string_view name) {
    auto allowed = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; };
    // all_of is true for an empty range, hence the separate test for an empty name.
    return !name.empty() && std::all_of(name.begin(), name.end(), allowed);
}

bool is_preset_credential_name(std::string_view name) {
    // The fixture preset has an empty api_key_env, so without the first test an empty name would
    // match it.
    return !name.empty() && std::any_of(kPresets.begin(), kPresets.end(),
                                        [&](const auto& entry) { return entry.second.api_key_env == name; });
}

}  // namespace zorv
