// Publishing a document's diagnostics.
#include "source_tools/lsp_server/lsp_diagnostics.hpp"

#include "source_tools/lsp_server/lsp_positions.hpp"
#include "parser/document_diagnostics.hpp"

namespace zorv {

namespace {

// The record covers the one character at its column.
LspJson lsp_diagnostic(const Diagnostic& diagnostic, const LineTable& table) {
    // Records count lines from 1 and the protocol from 0; a line of 0 stays at 0 instead of
    // wrapping round.
    uint64_t line = diagnostic.line == 0 ? 0 : diagnostic.line - 1;
    // A record may point past the last line, and it is then measured against an empty text.
    std::string_view text = line < table.lines.size() ? table.lines[line] : std::string_view();
    uint64_t column = diagnostic.column;
    // Columns count characters from 1, while the protocol wants UTF-16 units from 0. Column 3 in
    // plain ASCII gives 2 to 3; if the third character needs a surrogate pair, the range is 2 to
    // 4.
    uint64_t start = column <= 1 ? 0 : utf16_units(text, column - 1);
    uint64_t end = column == 0 ? 0 : utf16_units(text, column);
    return LspJson{{"message", diagnostic.message},
                   {"range", lsp_range_json(line, start, line, end)},
                   {"severity", diagnostic.severity == DiagnosticSeverity::Error ? 1 : 2},
                   {"source", "zorv"}};
}

}  // namespace

// The client replaces its earlier list for the URI with this one, so an empty list is still sent,
// to remove old marks.
LspJson diagnostics_notification(const std::string& uri, const DocumentAnalysis* analysis) {
    LspJson diagnostics = LspJson::array();
    if (analysis != nullptr) {
        LineTable table = build_line_table(*analysis->text);
        for (const Diagnostic& diagnostic : collect_document_diagnostics(*analysis)) {
            diagnostics.push_back(lsp_diagnostic(diagnostic, table));
        }
    }
    return LspJson{{"jsonrpc", "2.0"},
                   {"method", "textDocument/publishDiagnostics"},
                   {"params", {{"diagnostics", std::move(diagnostics)}, {"uri", uri}}}};
}

std::vector<LspJson> publish_diagnostics(const LspServerState& state, const std::vector<std::string>& uris) {
    std::vector<LspJson> notifications;
    for (const std::string& uri : uris) {
        auto found = state.documents.find(uri);
        // The pointer is only borrowed from the stored document for the call below.
        const DocumentAnalysis* analysis = found == state.documents.end() ? nullptr : found->second.analysis.get();
        notifications.push_back(diagnostics_notification(uri, analysis));
    }
    return notifications;
}

}  // namespace zorv
