#pragma once
// The direct road's children: the integration adapters, in live mode the
// provider bridge, then the project's entrypoint as a confined child `run`
// whose flags come only from the manifest's declared capabilities.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_project/agent_error.hpp"
#include "agent_project/live_bridge.hpp"
#include "agent_project/manifest.hpp"

namespace zorv {

struct AgentChildResult {
    std::string output;  // the entrypoint's standard output, decoded and trimmed
    std::map<std::string, Json> integrations;
};

// The run flags of one declared capability, none for a name outside the table.
std::optional<std::vector<std::string_view>> capability_flags(std::string_view capability, bool live);

AgentResult<AgentChildResult> build_agent_child_command(const std::string& root, const ProjectManifest& project,
                                                        const std::string& prompt, const std::string& module_path);
// The same with the live key already looked up (empty in fixture mode).
AgentResult<AgentChildResult> build_agent_child_command(const std::string& root, const ProjectManifest& project,
                                                        const std::string& prompt, const std::string& module_path,
                                                        const LiveKey& key);

}  // namespace zorv
