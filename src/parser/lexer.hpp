#pragma once
// The lexer: source text to a flat token list ending in Eof, plus every
// lexical error found on the way. It never stops at the first error.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/limits.hpp"
#include "parser/token.hpp"
#include "support/result.hpp"

namespace zorv {

// The first kMaxListedErrors errors are kept; the rest are only counted,
// so that hostile input costs neither memory nor a flood of reports.
struct LexResult {
    std::vector<Token> tokens;
    std::vector<LexError> errors;
    uint64_t unlisted_errors = 0;
};

// A lexer that hands out its tokens piecewise, for readers that keep only
// a window of them. It finds the same tokens and errors as tokenize.
class TokenLexer {
public:
    TokenLexer(std::string_view source, std::optional<std::string> file);
    ~TokenLexer();
    TokenLexer(TokenLexer&&) noexcept;
    TokenLexer& operator=(TokenLexer&&) noexcept;

    // Appends `count` tokens to `out`, fewer only where the source ends,
    // never more; the source's end appends Eof, once.
    void lex_some(std::vector<Token>& out, size_t count);
    // Whether Eof has been handed out.
    bool finished() const;
    // The errors found so far, and how many more were found past the list.
    const std::vector<LexError>& errors() const;
    uint64_t unlisted_errors() const;
    std::vector<LexError> take_errors();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

LexResult tokenize(std::string_view source, const std::optional<std::string>& file);

// The tokens when the source lexed cleanly, else all of its errors.
Result<std::vector<Token>, std::vector<LexError>> lex_source(std::string_view source,
                                                             const std::optional<std::string>& file);

}  // namespace zorv
