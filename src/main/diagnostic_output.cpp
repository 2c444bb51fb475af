// Printing diagnostics and JSON documents, and the driver's exits.
#include "main/diagnostic_output.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "parser/parse_diagnostics.hpp"

namespace zorv {

void exit_process(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// One stdio call per diagnostic, so that no other writer's text falls
// between its lines.
static void write_diagnostic(const Diagnostic& diagnostic) {
    std::string text = diagnostic_text(diagnostic);
    text.push_back('\n');
    std::cerr.flush();
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void render_cli_diagnostic(const std::vector<Diagnostic>& diagnostics, int status) {
    for (const auto& diagnostic : diagnostics) write_diagnostic(diagnostic);
    exit_process(status);
}

void report_lexical_errors(const std::vector<LexError>& errors) {
    std::vector<Diagnostic> diagnostics;
    diagnostics.reserve(errors.size());
    for (const auto& error : errors) diagnostics.push_back(lex_error_diagnostic(error));
    render_cli_diagnostic(diagnostics, 3);
}

static Diagnostic cli_diagnostic(std::string_view message) {
    Diagnostic diagnostic;
    diagnostic.code = "ZORVCLI001";
    diagnostic.message = std::string(message);
    diagnostic.severity = DiagnosticSeverity::Error;
    diagnostic.subsystem = DiagnosticSubsystem::Cli;
    return diagnostic;
}

void exit_with_cli_error(std::string_view message, int status) {
    render_cli_diagnostic({cli_diagnostic(message)}, status);
}

void exit_with_internal_cli_error(std::string_view message) { exit_with_cli_error(message, 6); }

void exit_with_diagnostic(const Diagnostic& diagnostic, int status, bool json) {
    if (json) print_json_and_exit(runtime_error_envelope(diagnostic, static_cast<uint32_t>(status)), status);
    render_cli_diagnostic({diagnostic}, status);
}

void print_json_report(const JsonValue& document) {
    std::string text = json_pretty(document);
    text.push_back('\n');
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void print_json_and_exit(const JsonValue& document, int status) {
    print_json_report(document);
    exit_process(status);
}

}  // namespace zorv
