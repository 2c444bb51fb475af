#pragma once
// What the line-by-line adapters share besides comment text: the fatal stop
// of a fixed pattern, capture groups, the textual brace count and the symbol
// record every adapter builds the same way.
#include <re2/re2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "docgen/records.hpp"

namespace zorv {

// A fixed pattern that does not compile is a build fault, not input: stop
// the process with the pattern's label.
void require_pattern(const re2::RE2& pattern, const char* label);

// Whether an optional group took part in the match.
inline bool took_part(const re2::StringPiece& group) { return group.data() != nullptr; }

// A group's text verbatim; an absent group gives `absent`.
inline std::string capture_text(const re2::StringPiece& group, std::string_view absent = "") {
    if (!took_part(group)) return std::string(absent);
    return std::string(group.data(), group.size());
}

// The braces of a line, in strings and comments too: the count is textual.
int32_t brace_delta(std::string_view line);

// A symbol with its id built from language, path, line, qualified name and
// kind, and its docs, examples and gaps still empty.
DocSymbol make_adapter_symbol(std::string_view language, std::string_view path, uint64_t line,
                              DocSymbolKind kind, std::string name, std::string qualified_name,
                              std::string signature, DocVisibility visibility,
                              std::optional<std::string> parent);

}  // namespace zorv
