#pragma once
// `agent run`: the project's agent once for one prompt, on this machine
// (optionally recorded in an Ostrill ledger) or through Quillbay, printed
// as its answer or as the "zorv-agent-run/v1" report.
#include <string>

#include "agent_project/agent_error.hpp"
#include "main/commands.hpp"

namespace zorv {

inline constexpr std::string_view kDefaultPrompt = "Hello";

// The prompt of a run in `root`: the argument, the --file text, or "Hello".
AgentResult<std::string> settle_run_prompt(const std::string& root, const cmd::agent::RunArgs& args);

AgentStatus run_agent_project(const cmd::agent::RunArgs& args);

}  // namespace zorv
