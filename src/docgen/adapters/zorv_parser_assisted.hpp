#pragma once
// Zorv symbols read from the syntax tree, falling back to the regex
// extraction when the lexer or the parser reports an error.
#include <string_view>
#include <vector>

#include "docgen/records.hpp"

namespace zorv {

std::vector<DocSymbol> extract_parser_assisted(std::string_view source, std::string_view path);

}  // namespace zorv
