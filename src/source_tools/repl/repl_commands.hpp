#pragma once
// The session's commands: ":" words and ".help <function>".
#include <string_view>

#include "source_tools/repl/repl_session.hpp"

namespace zorv {

enum class CommandOutcome { Continue, Quit };

// Whether a trimmed line outside a pending input is a command.
bool is_repl_command(std::string_view trimmed);
// Runs the command `trimmed` names (an unknown one reports itself).
CommandOutcome run_repl_command(ReplSession& session, std::string_view trimmed);

}  // namespace zorv
