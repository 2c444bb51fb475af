// Printing diagnostics and JSON documents, and the driver's exits.
#include "main/diagnostic_output.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "errors/limits.hpp"
#include "parser/parse_diagnostics.hpp"

#ifdef ZORV_PGO_GENERATE
// Ends a driver run with either a text report on stderr or a JSON document on stdout. The exit
// functions first turn their input into a Diagnostic, a text block or a JsonValue, then hand it to
// a writer, and every path that ends the process goes through exit_process. Text reports flush
// stdout before they touch stderr, so output and report keep their order when both reach the same
// terminal. print_json_report is the one public step that returns, leaving its bytes in the stream
// until something flushes them.
extern "C" void __gcov_dump(void);
#endif

namespace zorv {

void exit_process(int status) {
#ifdef ZORV_PGO_GENERATE
    // std::_Exit runs no atexit handlers, which is where the profile counters are normally
    // written, so they are dumped by hand here.
    __gcov_dump();
#endif
    // std::_Exit need not flush any buffer. The C++ streams go first because they may pass their
    // text on to the stdio buffers, which the fflush calls then empty.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// Script output written so far comes before the report that ends the run.
static void flush_stdout() {
    std::cout.flush();
    std::fflush(stdout);
}

// One stdio call per diagnostic, so that no other writer's text falls
// between its lines.
static void write_diagnostic(const Diagnostic& diagnostic) {
    std::string text = diagnostic_text(diagnostic);
    text.push_back('\n');
    flush_stdout();
    std::cerr.flush();
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void render_cli_diagnostic(const std::vector<Diagnostic>& diagnostics, int status) {
    render_cli_diagnostic(diagnostics, 0, status);
}

void render_cli_diagnostic(const std::vector<Diagnostic>& diagnostics, uint64_t unlisted, int status) {
    for (const auto& diagnostic : diagnostics) write_diagnostic(diagnostic);
    // The counting line comes last: 20 listed diagnostics with `unlisted` 5 give 20 writes and
    // then this line, while 0 adds nothing.
    if (unlisted > 0) {
        std::string line = unlisted_errors_text(unlisted);
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    exit_process(status);
}

void report_lexical_errors(const std::vector<LexError>& errors, uint64_t unlisted) {
    std::vector<Diagnostic> diagnostics;
    diagnostics.reserve(errors.size());
    for (const auto& error : errors) diagnostics.push_back(lex_error_diagnostic(error));
    render_cli_diagnostic(diagnostics, unlisted, 3);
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
    // The braces build a one-element vector that lives until the call ends, and the call never
    // returns.
    render_cli_diagnostic({cli_diagnostic(message)}, status);
}

void exit_with_internal_cli_error(std::string_view message) { exit_with_cli_error(message, 6); }

void exit_with_diagnostic(const Diagnostic& diagnostic, int status, bool json) {
    // The document and the process carry the same status. This call does not return, so the text
    // form below runs only without `json`.
    if (json) print_json_and_exit(runtime_error_envelope(diagnostic, static_cast<uint32_t>(status)), status);
    render_cli_diagnostic({diagnostic}, status);
}

// The JSON form keeps a position only when both line and column are known.
static Diagnostic runtime_diagnostic(const ErrorReport& report) {
    Diagnostic diagnostic;
    diagnostic.code = report.code;
    diagnostic.message = report.message;
    diagnostic.help = report.help;
    diagnostic.subsystem = report.subsystem;
    if (report.location.line != 0 && report.location.column != 0) {
        diagnostic.file = report.location.file;
        diagnostic.line = report.location.line;
        diagnostic.column = report.location.column;
    }
    return diagnostic;
}

static JsonValue runtime_error_document(const ErrorReport& report) {
    // The 4 must stay equal to the status exit_with_runtime_error ends with, since the envelope is
    // built before the exit.
    JsonValue document = runtime_error_envelope(runtime_diagnostic(report), 4);
    document.set("runtime_kind", error_kind_name(report.kind));
    JsonValue frames = JsonValue::array();
    for (const auto& frame : report.call_stack) frames.push(frame);
    document.set("call_stack", std::move(frames));
    return document;
}

void exit_with_runtime_error(const ErrorReport& report, bool json) {
    if (json) print_json_and_exit(runtime_error_document(report), 4);
    std::string text = runtime_error_text(report, colour_enabled());
    text.push_back('\n');
    flush_stdout();
    std::cerr.flush();
    std::fwrite(text.data(), 1, text.size(), stderr);
    exit_process(4);
}

void print_json_report(const JsonValue& document) {
    std::string text = json_pretty(document);
    text.push_back('\n');
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Our writer spells every value it holds (invalid UTF-8 becomes U+FFFD),
// so there is no serialization failure to report.
void print_json_report(const JsonValue& document, std::string_view what) { print_json_report(document); }

void exit_with_command_error_document(std::string_view command, std::string_view message, int status) {
    JsonValue document = JsonValue::object();
    document.set("command", command);
    document.set("contract_version", "1.0.0");
    document.set("exit_code", status);
    document.set("kind", "runtime_error");
    document.set("message", message);
    document.set("status", "error");
    print_json_and_exit(document, status);
}

void exit_with_lsp_rename_error(std::string_view message) {
    exit_with_command_error_document("lsp-rename", message, 4);
}

void print_json_and_exit(const JsonValue& document, int status) {
    print_json_report(document);
    // The document may still sit in the stream buffer, and the flush inside exit_process is what
    // gets it out.
    exit_process(status);
}

}  // namespace zorv
