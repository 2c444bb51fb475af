// PLACEHOLDER: replaced by its owner.
#include "main/namespaced_command.hpp"
#include "main/tool_commands.hpp"

namespace zorv {

void run_lsp_complete_arm(const cmd::LspComplete&) { exit_not_available("lsp-complete"); }
void run_lsp_definition_arm(const cmd::LspDefinition&) { exit_not_available("lsp-definition"); }
void run_lsp_references_arm(const cmd::LspReferences&) { exit_not_available("lsp-references"); }
void run_lsp_hover_arm(const cmd::LspHover&) { exit_not_available("lsp-hover"); }
void run_lsp_rename_arm(const cmd::LspRename&) { exit_not_available("lsp-rename"); }

}  // namespace zorv
