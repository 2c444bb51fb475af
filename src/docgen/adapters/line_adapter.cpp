#include "docgen/adapters/line_adapter.hpp"

#include <cstdio>
#include <cstdlib>

#include "builtins/numbers.hpp"
#include "builtins/regex_pattern.hpp"

namespace zorv {

// Stops before any file is read, so no run works on a half-built adapter.
void require_pattern(const re2::RE2& pattern, const char* label) {
    if (pattern.ok()) return;
    std::fprintf(stderr, "%s\n", label);
    std::abort();
}

LinePattern::LinePattern(std::string_view pattern, const char* label) : re2::RE2(unicode_pattern(pattern)) {
    require_pattern(*this, label);
}

// Words around the access word, such as "static", are not part of it.
DocVisibility access_word_visibility(const re2::StringPiece& group) {
    if (!took_part(group)) return DocVisibility::Public;
    std::string_view word = trim_unicode_space(std::string_view(group.data(), group.size()));
    if (word == "protected") return DocVisibility::Protected;
    if (word == "private") return DocVisibility::Private;
    return DocVisibility::Public;
}

// The id joins language, path, line, name and kind with ":".
DocSymbol make_line_symbol(std::string_view language, std::string_view path, uint64_t line, DocSymbolKind kind,
                           std::string name, std::string qualified_name, std::string signature,
                           DocVisibility visibility, std::optional<std::string> parent) {
    DocSymbol symbol;
    symbol.id = std::string(language) + ":" + std::string(path) + ":" + std::to_string(line) + ":" + qualified_name +
                ":" + std::string(doc_symbol_kind_name(kind));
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

// Blank lines are passed over; the first other line is the documented one.
std::optional<uint64_t> next_nonblank_line(const std::vector<SourceLine>& lines, size_t k) {
    for (; k < lines.size(); ++k) {
        if (!trim_unicode_space(lines[k].text).empty()) return k + 1;
    }
    return std::nullopt;
}

}  // namespace zorv
