#pragma once
// Tokens and lexical errors: what the lexer hands to the parser and tools.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zorv {

// One piece of an interpolated string literal, before parsing.
struct StringPart {
    enum class Kind : uint8_t { Text, Expression };
    Kind kind = Kind::Text;
    std::string text;
    bool operator==(const StringPart&) const = default;
};

enum class TokenKind : uint8_t {
    Identifier,
    Int,
    Float,
    String,
    InterpolatedString,
    Bool,
    Operator,
    Punctuation,
    Keyword,
    Eof,
};

// A token keeps its payload in the field its kind uses: `text` for
// Identifier, String, Operator and Keyword; `int_value`, `float_value`,
// `bool_value`, `punct` and `parts` for the others.
struct Token {
    TokenKind kind = TokenKind::Eof;
    std::string text;
    int64_t int_value = 0;
    double float_value = 0.0;
    bool bool_value = false;
    char punct = 0;
    std::vector<StringPart> parts;
    uint64_t line = 0;
    uint64_t column = 0;
    uint64_t offset = 0;

    bool is_punct(char c) const { return kind == TokenKind::Punctuation && punct == c; }
    bool is_operator(std::string_view op) const { return kind == TokenKind::Operator && text == op; }
    bool is_keyword(std::string_view word) const { return kind == TokenKind::Keyword && text == word; }
    bool is_identifier() const { return kind == TokenKind::Identifier; }
    bool is_eof() const { return kind == TokenKind::Eof; }
    bool operator==(const Token&) const = default;
};

enum class LexErrorKind : uint8_t {
    InvalidCharacter,
    NullByte,
    UnterminatedString,
    UnterminatedComment,
    InvalidEscape,
    NumericOverflow,
    MalformedNumber,
    IdentifierTooLong,
    StringTooLong,
    NumberTooLong,
};

struct LexError {
    std::string message;
    std::optional<std::string> file;
    uint64_t line = 0;
    uint64_t column = 0;
    uint64_t offset = 0;
    LexErrorKind kind = LexErrorKind::InvalidCharacter;
    bool operator==(const LexError&) const = default;
};

// "ZORVLEX001" .. "ZORVLEX010".
std::string lex_error_code(LexErrorKind kind);
// The editor-facing title of a kind, e.g. "Invalid character".
const char* lex_error_title(LexErrorKind kind);

// Debug form of a token's kind and payload, e.g. Identifier("x"),
// Punctuation('{'), Int(42), Eof. Parser messages name found tokens this way.
std::string token_kind_debug(const Token& token);

}  // namespace zorv
