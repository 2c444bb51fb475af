#include "docgen/adapters/adapter_scan.hpp"

#include <cstdio>
#include <cstdlib>

namespace zorv {

// The label is the whole message: it names the pattern that broke.
void require_pattern(const re2::RE2& pattern, const char* label) {
    if (pattern.ok()) return;
    std::fprintf(stderr, "%s\n", label);
    std::abort();
}

// One pass over the bytes; "{" and "}" never occur inside a UTF-8 sequence.
int32_t brace_delta(std::string_view line) {
    int32_t delta = 0;
    for (char c : line) {
        if (c == '{') ++delta;
        else if (c == '}') --delta;
    }
    return delta;
}

// The id joins the parts with ":" whatever they hold, as the records expect.
DocSymbol make_adapter_symbol(std::string_view language, std::string_view path, uint64_t line,
                              DocSymbolKind kind, std::string name, std::string qualified_name,
                              std::string signature, DocVisibility visibility,
                              std::optional<std::string> parent) {
    DocSymbol symbol;
    symbol.id = std::string(language) + ":" + std::string(path) + ":" + std::to_string(line) + ":" +
                qualified_name + ":" + std::string(doc_symbol_kind_name(kind));
    symbol.language = std::string(language);
    symbol.kind = kind;
    symbol.name = std::move(name);
    symbol.qualified_name = std::move(qualified_name);
    symbol.signature = std::move(signature);
    symbol.visibility = visibility;
    symbol.source_path = std::string(path);
    symbol.line = line;
    symbol.parent = std::move(parent);
    return symbol;
}

}  // namespace zorv
