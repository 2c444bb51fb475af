#pragma once
// The Zorv adapter's scans: declarations found line by line by five
// patterns and the "///", "//!" and "/**" comments above them.
#include <optional>

#include "docgen/adapter.hpp"

namespace zorv {

// The regex extraction on its own; it cannot fail.
std::vector<DocSymbol> extract_zorv_symbols(std::string_view source, std::string_view path);

// The doc comment blocks of a text in the order of their first lines.
std::vector<DocCommentBlock> zorv_doc_blocks(std::string_view source);

// 1-based number of the first line at 0-based index `k` or later that is
// not blank and starts neither with "@" nor with "#[".
std::optional<uint64_t> find_following_line(std::string_view source, size_t k);

// A Zorv symbol with its id built from the path, line, qualified name and
// kind, and its docs, examples and gaps still empty.
DocSymbol make_zorv_symbol(std::string_view path, uint64_t line, DocSymbolKind kind, std::string name,
                           std::string qualified_name, std::string signature, DocVisibility visibility,
                           std::optional<std::string> parent);

}  // namespace zorv
