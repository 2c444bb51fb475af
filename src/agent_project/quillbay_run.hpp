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

// The receipt path after the root's components when they lead it (empty
// when it is the root), else the path unchanged.
std::string relativize_receipt_path(const std::string& root, const std::string& receipt);

}  // namespace zorv
