#pragma once
// The live provider bridge of an agent run: one child `run` of the
// project's live model script asks the configured provider once. It alone
// is given the API key; its texts pass through the key's redaction.
#include <optional>
#include <string>
#include <string_view>

#include "agent_project/agent_error.hpp"
#include "agent_project/credentials/credential_store.hpp"
#include "agent_project/integration_adapters.hpp"
#include "agent_project/manifest.hpp"

namespace zorv {

// The API key of a live run as known before any child starts: read without
// failing, so the other children can be kept from it; the bridge reports
// the problems later, in its own order.
struct LiveKey {
    std::string variable;  // api_key_env, empty when the configuration names none
    std::optional<AgentResult<std::optional<ResolvedCredential>>> lookup;  // none when not looked up
};

// Empty in fixture mode.
LiveKey look_up_live_key(const std::string& root, const ProjectManifest& project);

// Keeps the variable out of a child's environment and the key out of its texts.
ChildSecrets live_child_secrets(const LiveKey& key);

// The compact live response record, or the bridge's failure.
AgentResult<std::string> run_live_provider_bridge(const std::string& root, const ProjectManifest& project,
                                                  const std::string& prompt, const LiveKey& key);
AgentResult<std::string> run_live_provider_bridge(const std::string& root, const ProjectManifest& project,
                                                  const std::string& prompt);

// "{variable} is not configured. Run `zorv agent auth set {provider}` or
// `zorv agent auth set {provider} --project`." (1).
AgentError provider_not_configured_error(std::string_view variable, const Json& config);

// Every non-overlapping occurrence of the key in any of its shown forms,
// from the start, as "[REDACTED]"; a key shorter than 8 bytes only where
// it stands as a whole token.
std::string redact_secret(std::string_view text, std::string_view key);

// A child's raw stream decoded lossily, redacted, then trimmed.
std::string redact_secret_trimmed(std::string_view bytes, std::string_view key);

}  // namespace zorv
