// PLACEHOLDER: replaced by its owner.
#include "main/namespaced_command.hpp"
#include "main/tool_commands.hpp"

namespace zorv {

void run_repl_arm(const cmd::Repl&) { exit_not_available("repl"); }

}  // namespace zorv
