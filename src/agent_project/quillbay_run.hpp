#pragma once
// The isolated road of `agent run`: the committed project is handed to the
// Quillbay sandbox, which runs the agent in an image of its own.
#include <optional>
#include <string>

#include "agent_project/agent_error.hpp"
#include "agent_project/manifest.hpp"
#include "main/commands.hpp"

namespace zorv {

struct IsolatedRunResult {
    std::string stdout_text;  // Quillbay's output, decoded and trimmed
    Json result;  // the JSON value read from that output
    std::optional<std::string> receipt;
};

AgentResult<IsolatedRunResult> run_isolated_agent(const std::string& root, const ProjectManifest& manifest,
                                                  const cmd::agent::RunArgs& args, const std::string& prompt);

}  // namespace zorv
