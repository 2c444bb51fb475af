#pragma once
// How every driver command ends with a diagnostic or a JSON document: the
// text form on stderr, JSON on stdout, and an immediate exit with a status.
#include <string_view>
#include <vector>

#include "errors/errors.hpp"
#include "builtins/json_value.hpp"
#include "parser/token.hpp"

namespace zorv {

// Flushes stdout and stderr and ends the process at once, without joining
// other threads or running destructors.
[[noreturn]] void exit_process(int status);

// Writes each diagnostic's text form to stderr, then exits.
[[noreturn]] void render_cli_diagnostic(const std::vector<Diagnostic>& diagnostics, int status);
// The same for a cut list, closed by one line that counts the `unlisted`
// errors left out (none when 0).
[[noreturn]] void render_cli_diagnostic(const std::vector<Diagnostic>& diagnostics, uint64_t unlisted, int status);
// Every listed lexical error as a ZORVLEX diagnostic, then exit 3.
[[noreturn]] void report_lexical_errors(const std::vector<LexError>& errors, uint64_t unlisted);

// A ZORVCLI001 diagnostic without position, as text.
[[noreturn]] void exit_with_cli_error(std::string_view message, int status);
[[noreturn]] void exit_with_internal_cli_error(std::string_view message);
// The run error document with `json`, else the text form.
[[noreturn]] void exit_with_diagnostic(const Diagnostic& diagnostic, int status, bool json);

// A runtime error of a run: its text block on stderr, or with `json` the run
// error document with runtime_kind and call_stack on stdout; exit 4.
[[noreturn]] void exit_with_runtime_error(const ErrorReport& report, bool json);

// Pretty JSON and a line end on stdout, then exit.
[[noreturn]] void print_json_and_exit(const JsonValue& document, int status);
// Pretty JSON and a line end on stdout. `what` names the document in the
// internal error a document that cannot be written would give.
void print_json_report(const JsonValue& document);
void print_json_report(const JsonValue& document, std::string_view what);

// The failure document of a tool command run with --json, on stdout, then
// exit with `status`: a JSON reader always gets JSON.
[[noreturn]] void exit_with_command_error_document(std::string_view command, std::string_view message, int status);
// The refusal document of `lsp-rename --json` on stdout, then exit 4.
[[noreturn]] void exit_with_lsp_rename_error(std::string_view message);

}  // namespace zorv
