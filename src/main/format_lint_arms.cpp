// PLACEHOLDER: replaced by its owner.
#include "main/namespaced_command.hpp"
#include "main/tool_commands.hpp"

namespace zorv {

void run_format_arm(const cmd::Format&) { exit_not_available("format"); }
void run_lint_arm(const cmd::Lint&) { exit_not_available("lint"); }

}  // namespace zorv
