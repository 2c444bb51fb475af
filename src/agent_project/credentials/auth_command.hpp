#pragma once
// `zorv agent auth set|status|remove`: storing, checking and removing the
// API key of a built-in provider or an API-key connector without the key
// reaching the command line, the output or a report.
#include <optional>
#include <string>

#include "agent_project/agent_error.hpp"
#include "main/commands.hpp"

namespace zorv {

// Whose credential a subcommand is about.
struct AuthTarget {
    std::string target;  // the provider id or the connector name as typed
    std::string credential_name;
    std::string label;  // "OpenAI", "connector LINEAR_API_TOKEN"
};

// A connector name wins over a provider id; neither is refused (2).
AgentResult<AuthTarget> resolve_auth_target(const std::optional<std::string>& provider,
                                            const std::optional<std::string>& connector);

// The project root for --project: the working directory's project.
AgentResult<std::string> auth_project_root();

// Runs the subcommand and prints its line or report.
AgentStatus run_agent_auth(const cmd::agent::AgentAuthCommand& command);

}  // namespace zorv
