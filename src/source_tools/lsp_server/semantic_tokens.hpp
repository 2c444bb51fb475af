#pragma once
// The highlighting of a whole document as the LSP relative token stream,
// classified by the lexer's token kinds alone.
#include <cstdint>
#include <string_view>
#include <vector>

namespace zorv {

// Five integers per token: delta line, delta start, length (UTF-16),
// legend index, modifiers (always 0). Empty when the text does not lex.
std::vector<uint32_t> encode_semantic_tokens(std::string_view text);

}  // namespace zorv
