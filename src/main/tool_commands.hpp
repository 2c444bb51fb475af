/*
 * Declares one handler for each serving or source-tool command, each taking its own argument
 * struct by const reference. All are [[noreturn]], so a caller may treat code after the call as
 * unreachable, and an implementation must never return, which would be undefined behaviour.
 */
#pragma once
// The arms of the serving and source-tool commands; each ends the process
// with its status.
#include "main/commands.hpp"

namespace zorv {

[[noreturn]] void run_serve_arm(const cmd::Serve& serve);
[[noreturn]] void run_lsp_arm(const cmd::Lsp& lsp);
[[noreturn]] void run_lsp_diagnostics_arm(const cmd::LspDiagnostics& query);
[[noreturn]] void run_lsp_code_actions_arm(const cmd::LspCodeActions& query);
[[noreturn]] void run_lsp_complete_arm(const cmd::LspComplete& query);
[[noreturn]] void run_lsp_definition_arm(const cmd::LspDefinition& query);
[[noreturn]] void run_lsp_references_arm(const cmd::LspReferences& query);
[[noreturn]] void run_lsp_hover_arm(const cmd::LspHover& query);
[[noreturn]] void run_lsp_rename_arm(const cmd::LspRename& query);
[[noreturn]] void run_format_arm(const cmd::Format& format);
[[noreturn]] void run_lint_arm(const cmd::Lint& lint);
[[noreturn]] void run_repl_arm(const cmd::Repl& repl);
[[noreturn]] void run_docgen_arm(const cmd::Docgen& docgen);

}  // namespace zorv
