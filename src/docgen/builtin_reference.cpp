// The runtime's builtin functions as documentation: one public symbol per
// name and a plain page listing the names, both in byte order of the names.
#include "docgen/builtin_reference.hpp"

#include <algorithm>
#include <string_view>

#include "builtins/registry.hpp"
#include "docgen/project_outputs.hpp"

namespace zorv {

namespace {

constexpr std::string_view kBuiltinDocLine = "Zorv builtin/native API.";

// The registry's order is its own; the documents list names by bytes.
std::vector<std::string_view> sorted_builtin_names() {
    std::vector<std::string_view> names = builtin_function_names();
    std::stable_sort(names.begin(), names.end());
    return names;
}

// A builtin is public, documented and in no module.
DocSymbol builtin_symbol(std::string_view name) {
    DocSymbol symbol;
    symbol.id = "zorv:builtin:" + std::string(name);
    symbol.language = "zorv";
    symbol.kind = DocSymbolKind::Builtin;
    symbol.name = std::string(name);
    symbol.qualified_name = "builtin::" + std::string(name);
    symbol.visibility = DocVisibility::Public;
    symbol.source_path = "<builtins>";
    symbol.line = 0;
    symbol.docs.lines = {std::string(kBuiltinDocLine)};
    symbol.docs.summary = std::string(kBuiltinDocLine);
    symbol.parent = "builtins";
    return symbol;
}

}  // namespace

// Appended after the project's own symbols; the run sorts them in later.
void builtin_doc_symbols(std::vector<DocSymbol>& symbols) {
    for (std::string_view name : sorted_builtin_names()) symbols.push_back(builtin_symbol(name));
}

// Names are plain identifiers, so they go in unescaped.
std::string render_builtins_html() {
    std::string out(kDocumentHeadOpening);
    out += "<title>Zorv Builtins</title></head><body><h1>Zorv Builtin API Reference</h1><ul>";
    for (std::string_view name : sorted_builtin_names()) {
        out += "<li><code>";
        out += name;
        out += "</code></li>";
    }
    out += "</ul></body></html>";
    return out;
}

}  // namespace zorv
