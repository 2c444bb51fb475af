// PLACEHOLDER: replaced by its owner.
#include "main/namespaced_command.hpp"
#include "main/tool_commands.hpp"

namespace zorv {

void run_serve_arm(const cmd::Serve&) { exit_not_available("serve"); }

}  // namespace zorv
