#pragma once
// `zorv agent`: runs the chosen subcommand (new, run and auth through their
// own modules, inspect and eval here) and gives every failure one shape,
// or with --json the "zorv-agent-error/v1" report in the message.
#include "agent_project/agent_error.hpp"
#include "main/commands.hpp"

namespace zorv {

AgentStatus run_agent_command(const cmd::AgentCommand& command);

}  // namespace zorv
