// Code lenses from the declared symbols.
#include "source_tools/lsp_server/code_lenses.hpp"

#include "source_tools/lsp_server/document_symbols.hpp"
#include "source_tools/lsp_server/lsp_positions.hpp"

namespace zorv {

// Builds a JSON array with one lens for each function symbol, in the order in which the symbols
// are collected. One line table, made from the same text, turns their positions into ranges, and
// the command carries the symbol's name as its argument. A text without functions gives an empty
// array.
LspJson code_lenses(std::string_view text) {
    LineTable table = build_line_table(text);
    LspJson lenses = LspJson::array();
    for (const SymbolRecord& symbol : collect_document_symbols(text)) {
        if (symbol.kind != kSymbolKindFunction) continue;
        LspJson command{{"arguments", LspJson::array({symbol.name})},
                        {"command", "zorv.symbolInfo"},
                        {"title", "symbol " + symbol.name}};
        lenses.push_back(LspJson{{"command", std::move(command)},
                                 {"range", span_range(table, symbol.line, symbol.column, symbol.length)}});
    }
    return lenses;
}

}  // namespace zorv
