// PLACEHOLDER: replaced by its owner.
#include "main/namespaced_command.hpp"
#include "main/tool_commands.hpp"

namespace zorv {

void run_lsp_arm(const cmd::Lsp&) { exit_not_available("lsp"); }
void run_lsp_diagnostics_arm(const cmd::LspDiagnostics&) { exit_not_available("lsp-diagnostics"); }
void run_lsp_code_actions_arm(const cmd::LspCodeActions&) { exit_not_available("lsp-code-actions"); }

}  // namespace zorv
