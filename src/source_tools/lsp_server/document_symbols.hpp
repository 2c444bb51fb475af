#pragma once
// The functions and variables a text declares, found on the token list by
// their introducing keywords: func, let, let mut, mut and const.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parser/token.hpp"

namespace zorv {

inline constexpr uint8_t kSymbolKindFunction = 12;
inline constexpr uint8_t kSymbolKindVariable = 13;

struct SymbolRecord {
    std::string name;
    uint64_t line = 0;
    uint64_t column = 0;  // the name's first character
    uint64_t length = 0;  // in characters
    uint8_t kind = 0;
};

// Empty when the text does not lex.
std::vector<SymbolRecord> collect_document_symbols(std::string_view text);

// The name token a declaring keyword at tokens[i] introduces, or null; sets
// `kind`. Shared with the inlay hints, which read the same declarations.
const Token* declared_name_token(const std::vector<Token>& tokens, size_t i, uint8_t& kind);

}  // namespace zorv
