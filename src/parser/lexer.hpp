#pragma once
// The lexer: source text to a flat token list ending in Eof, plus every
// lexical error found on the way. It never stops at the first error.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/token.hpp"
#include "result.hpp"

namespace zorv {

struct LexResult {
    std::vector<Token> tokens;
    std::vector<LexError> errors;
};

LexResult tokenize(std::string_view source, const std::optional<std::string>& file);

// The tokens when the source lexed cleanly, else all of its errors.
Result<std::vector<Token>, std::vector<LexError>> lex_source(std::string_view source,
                                                             const std::optional<std::string>& file);

}  // namespace zorv
