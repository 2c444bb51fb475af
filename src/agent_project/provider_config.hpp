#pragma once
// The providers the agent tooling knows, and the check of a project's
// provider configuration file (which provider, model and endpoint).
#include <optional>
#include <string>
#include <string_view>

#include "agent_project/agent_error.hpp"

namespace zorv {

struct ProviderPreset {
    std::string_view mode;  // "live" or "fixture"
    std::string_view base_url;  // empty for the fixture provider
    std::string_view api_key_env;  // empty for the fixture provider
    std::string_view env_example_line;  // ends with "\n"
};

// The preset of a provider id, matched byte for byte; none for any other.
std::optional<ProviderPreset> provider_preset(std::string_view provider);

// The ids of the table, in table order.
inline constexpr std::string_view kProviderIds[] = {"openai", "openrouter", "deepseek", "custom", "fixture"};

// True for fixture mode, false for live mode, or the first problem (2).
AgentResult<bool> validate_provider_config(const std::string& path);

// An environment variable name the tooling stores or reads a key under: one
// or more of A-Z, 0-9 and '_'.
bool is_credential_name(std::string_view name);

// The api_key_env of one of the presets (OPENAI_API_KEY, ...).
bool is_preset_credential_name(std::string_view name);

}  // namespace zorv
