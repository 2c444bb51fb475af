// The arms of `lsp`, `lsp-diagnostics` and `lsp-code-actions`.
#include <iostream>
#include <string>

#include "builtins/json_value.hpp"
#include "errors/errors.hpp"
#include "source_tools/lsp_server/lsp_server_loop.hpp"
#include "main/diagnostic_output.hpp"
#include "main/source_loading.hpp"
#include "main/tool_commands.hpp"
#include "parser/document_diagnostics.hpp"
#include "parser/syntax_quick_fixes.hpp"

namespace zorv {

namespace {

std::string location_text(const std::string& path, uint64_t line, uint64_t column) {
    return path + ":" + std::to_string(line) + ":" + std::to_string(column);
}

// Each diagnostic becomes one line with tabs after the severity and after the location. Code,
// subsystem and message are joined by spaces and so share the last field. The lines are gathered
// and written once; an empty list prints nothing.
void print_diagnostics_text(const std::vector<Diagnostic>& diagnostics, const std::string& path) {
    std::string out;
    for (const Diagnostic& diagnostic : diagnostics) {
        out += severity_name(diagnostic.severity);
        out += '\t';
        out += location_text(path, diagnostic.line, diagnostic.column);
        out += "\t[" + diagnostic.code + "] [" + subsystem_name(diagnostic.subsystem) + "] " + diagnostic.message;
        out += '\n';
    }
    std::cout << out;
}

// An empty list of fixes gives an empty array. The members are set in alphabetical order.
JsonValue code_actions_json(const std::vector<QuickFix>& fixes) {
    JsonValue actions = JsonValue::array();
    for (const QuickFix& fix : fixes) {
        JsonValue action = JsonValue::object();
        action.set("column", fix.column);
        action.set("description", fix.description);
        action.set("kind", fix.kind);
        action.set("line", fix.line);
        action.set("replacement", fix.replacement);
        action.set("title", fix.title);
        // The object is built anew on each round, so it can be moved into the array.
        actions.push(std::move(action));
    }
    return actions;
}

// Prints title, location and replacement only; the description and kind of a fix appear just in
// the JSON form.
void print_code_actions_text(const std::vector<QuickFix>& fixes, const std::string& path) {
    std::string out;
    for (const QuickFix& fix : fixes) {
        out += fix.title + "\t" + location_text(path, fix.line, fix.column) + "\t" + fix.replacement + "\n";
    }
    std::cout << out;
}

}  // namespace

// Every nonzero status of the server loop is folded into exit status 1.
void run_lsp_arm(const cmd::Lsp& lsp) {
    int status = run_lsp_server(lsp.request_timeout_ms, lsp.deterministic_logs);
    exit_process(status == 0 ? 0 : 1);
}

// The path goes into the text lines only, as the JSON entries are built from the diagnostics
// alone.
void run_lsp_diagnostics_arm(const cmd::LspDiagnostics& query) {
    std::string source = read_source_file(query.file);
    std::vector<Diagnostic> diagnostics = document_diagnostics(source);
    if (query.json) {
        JsonValue list = JsonValue::array();
        for (const Diagnostic& diagnostic : diagnostics) list.push(diagnostic_to_json(diagnostic));
        print_json_report(list, "diagnostics result");
    } else {
        print_diagnostics_text(diagnostics, query.file);
    }
    // The status is 0 even when errors were listed, so a caller has to read the output to learn
    // whether the source has problems.
    exit_process(0);
}

void run_lsp_code_actions_arm(const cmd::LspCodeActions& query) {
    std::string source = read_source_file(query.file);
    std::vector<QuickFix> fixes = syntax_quick_fixes(source);
    if (query.json) {
        print_json_report(code_actions_json(fixes), "code actions result");
    } else {
        print_code_actions_text(fixes, query.file);
    }
    exit_process(0);
}

}  // namespace zorv
