#pragma once
// `zorv mcp make`: the generator of MCP servers is an outside Zorv program,
// the "mcp" package. This finds its package root in a fixed order and runs
// its entry script as a child `run` of this executable on our own streams;
// the child's exit status becomes ours.
#include "agent_project/agent_error.hpp"
#include "main/commands.hpp"

namespace zorv {

using McpMakeArgs = cmd::mcp::Make;

// Success when the generator exits with 0; else its status with an empty
// message, or one of the launcher's own failures.
AgentStatus run_mcp_command(const McpMakeArgs& args);

}  // namespace zorv
