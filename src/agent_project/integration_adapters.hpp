#pragma once
// The integration adapters of an agent project: before the agent runs,
// each active integration's script adds repository context to the prompt
// and leaves one JSON record for the run report.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent_project/agent_error.hpp"

namespace zorv {

struct IntegrationOutcome {
    std::string prompt;  // the prompt with the integration context
    std::map<std::string, Json> records;  // integration name to its record
};

// What a child of a live run must not see or show: the API key's variable
// stays out of its environment and the key out of its failure texts.
struct ChildSecrets {
    std::vector<std::string> env_remove;
    std::vector<std::string> redact_values;
};

// Runs the adapters of the active integrations in order; the first
// failure ends the call.
AgentResult<IntegrationOutcome> run_integration_adapters(const std::string& root,
                                                         const std::map<std::string, bool>& integrations,
                                                         const std::string& prompt, const ChildSecrets& secrets = {});

// A child `run` of an integration script in `root`; its trimmed standard
// output, or its failure (1), or the start failure (5).
AgentResult<std::string> run_integration_entrypoint(const std::string& root, const std::string& script,
                                                    const std::string& module_path,
                                                    const std::vector<std::string>& args,
                                                    const std::vector<std::pair<std::string, std::string>>& env,
                                                    bool sandboxed, const ChildSecrets& secrets = {});

// At most `limit` Unicode scalar values, then "…" when it was longer.
std::string truncate_with_ellipsis(std::string_view text, size_t limit);

}  // namespace zorv
