#pragma once
// Pieces the line-by-line language adapters share: the fatal stop for a
// fixed pattern, group reading, the symbol record and the look-ahead for
// the line a comment documents.
#include <re2/re2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docgen/records.hpp"
#include "support/source_lines.hpp"

namespace zorv {

// A fixed pattern that does not compile is a build fault, not input: the
// process stops with `label`.
void require_pattern(const re2::RE2& pattern, const char* label);

// Whether a capture group took part in the match.
inline bool took_part(const re2::StringPiece& group) { return group.data() != nullptr; }

inline std::string group_text(const re2::StringPiece& group) { return std::string(group.data(), group.size()); }

// A symbol of `language` with its id built from the path, line, id name and
// kind; docs, examples and gaps stay empty.
DocSymbol make_line_symbol(std::string_view language, std::string_view path, uint64_t line, DocSymbolKind kind,
                           std::string name, std::string qualified_name, std::string signature,
                           DocVisibility visibility, std::optional<std::string> parent);

// 1-based number of the first line at 0-based index `k` or later whose
// trimmed text is not empty.
std::optional<uint64_t> next_nonblank_line(const std::vector<SourceLine>& lines, size_t k);

}  // namespace zorv
