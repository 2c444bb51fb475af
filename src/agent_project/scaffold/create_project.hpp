#pragma once
// `agent new`: settle provider, model and credential, build the project in
// a staging folder beside the destination and move it into place whole.
#include <string>
#include <string_view>

#include "agent_project/agent_error.hpp"
#include "main/commands.hpp"

namespace zorv {

// The starter model of a provider; the fixture's for any unknown id.
std::string_view default_model_for_provider(std::string_view provider);

// Runs the whole command and prints its report; nothing is printed on
// failure.
AgentStatus create_agent_project(cmd::agent::NewArgs args);

}  // namespace zorv
