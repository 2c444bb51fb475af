// Symbol answers from the declared-symbol collector.
#include "source_tools/lsp_server/symbol_requests.hpp"

#include <algorithm>

#include "builtins/unicode_props.hpp"
#include "source_tools/lsp_server/document_symbols.hpp"
#include "source_tools/lsp_server/lsp_positions.hpp"

namespace zorv {

namespace {

// Both the query and the symbol names pass through here, which makes the search ignore case.
std::string lowercase(std::string_view text) {
    std::string out;
    append_full_lowercase(out, text);
    return out;
}

}  // namespace

LspJson workspace_symbols(const LspServerState& state, const LspJson* params) {
    // With no query string the query is empty, and an empty query lets every symbol through.
    std::string query = lowercase(lsp_string(lsp_member(params, "query")).value_or(""));
    // Sorting pointers to the keys gives the answer an order by URI, whatever order the map
    // iterates in, without copying the strings. The pointers hold because the state is not changed
    // here.
    std::vector<const std::string*> uris;
    for (const auto& entry : state.documents) uris.push_back(&entry.first);
    std::sort(uris.begin(), uris.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    LspJson out = LspJson::array();
    for (const std::string* uri : uris) {
        // Relies on each open document having an analysis that holds its text.
        const std::string& text = *state.documents.at(*uri).analysis->text;
        LineTable table = build_line_table(text);
        for (const SymbolRecord& symbol : collect_document_symbols(text)) {
            // The query may match anywhere in the name: "ab" finds "Crab".
            if (!query.empty() && lowercase(symbol.name).find(query) == std::string::npos) continue;
            out.push_back(LspJson{{"kind", symbol.kind},
                                  {"location",
                                   {{"range", span_range(table, symbol.line, symbol.column, symbol.length)},
                                    {"uri", *uri}}},
                                  {"name", symbol.name}});
        }
    }
    return out;
}

LspJson document_symbols(std::string_view text) {
    LineTable table = build_line_table(text);
    LspJson out = LspJson::array();
    for (const SymbolRecord& symbol : collect_document_symbols(text)) {
        // The protocol wants selectionRange to lie inside range; using one span for both meets
        // that.
        LspJson range = span_range(table, symbol.line, symbol.column, symbol.length);
        out.push_back(LspJson{{"kind", symbol.kind}, {"name", symbol.name}, {"range", range}, {"selectionRange", range}});
    }
    return out;
}

}  // namespace zorv
