#pragma once
// Tokens and lexical errors: what the lexer hands to the parser and tools.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// The pieces of an interpolated string token. Most tokens have none, so the
// list lives on the heap and costs every other token one pointer.
class StringPartList {
public:
    StringPartList() = default;
    StringPartList(std::vector<StringPart> parts) { assign(std::move(parts)); }
    StringPartList(const StringPartList& other) { *this = other; }
    StringPartList(StringPartList&&) noexcept = default;
    StringPartList& operator=(const StringPartList& other) {
        if (this != &other) parts_ = other.parts_ ? std::make_unique<std::vector<StringPart>>(*other.parts_) : nullptr;
        return *this;
    }
    StringPartList& operator=(StringPartList&&) noexcept = default;
    StringPartList& operator=(std::vector<StringPart> parts) {
        assign(std::move(parts));
        return *this;
    }

    size_t size() const { return parts_ ? parts_->size() : 0; }
    bool empty() const { return size() == 0; }
    const StringPart& operator[](size_t i) const { return (*parts_)[i]; }
    const StringPart* begin() const { return parts_ ? parts_->data() : nullptr; }
    const StringPart* end() const { return parts_ ? parts_->data() + parts_->size() : nullptr; }

    bool operator==(const StringPartList& other) const {
        if (empty() || other.empty()) return empty() && other.empty();
        return *parts_ == *other.parts_;
    }

private:
    void assign(std::vector<StringPart> parts) {
        if (parts.empty()) {
            parts_.reset();
        } else {
            parts_ = std::make_unique<std::vector<StringPart>>(std::move(parts));
        }
    }

    std::unique_ptr<std::vector<StringPart>> parts_;
};

// Equality with a short literal. Inline and byte by byte, so a literal's
// comparison unrolls instead of calling memcmp: the parser asks this of
// nearly every token, and most answers are decided by the length.
inline bool text_equals(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (text[i] != word[i]) return false;
    }
    return true;
}

// A token keeps its payload in the field its kind uses: `text` for
// Identifier, String, Operator and Keyword; `int_value`, `float_value`,
// `bool_value`, `punct` and `parts` for the others. The two numbers share
// their storage: a source of a megabyte holds a few hundred thousand tokens,
// and every byte of a token is paid that often.
struct Token {
    TokenKind kind = TokenKind::Eof;
    char punct = 0;
    bool bool_value = false;
    // The token's width in a source span, measured once by the lexer; 0
    // (a hand-built token) has the parser measure it.
    uint32_t span_width = 0;
    union {
        int64_t int_value = 0;
        double float_value;
    };
    std::string text;
    StringPartList parts;
    uint64_t line = 0;
    uint64_t column = 0;
    uint64_t offset = 0;

    bool is_punct(char c) const { return kind == TokenKind::Punctuation && punct == c; }
    bool is_operator(std::string_view op) const { return kind == TokenKind::Operator && text_equals(text, op); }
    bool is_keyword(std::string_view word) const { return kind == TokenKind::Keyword && text_equals(text, word); }
    bool is_identifier() const { return kind == TokenKind::Identifier; }
    bool is_eof() const { return kind == TokenKind::Eof; }
    // Compares kind, payload and position; the cached width is left out.
    bool operator==(const Token& other) const {
        return kind == other.kind && punct == other.punct && bool_value == other.bool_value &&
               (kind == TokenKind::Float ? float_value == other.float_value : int_value == other.int_value) &&
               text == other.text && parts == other.parts &&
               line == other.line && column == other.column && offset == other.offset;
    }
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

// The width a token covers in a source span, in characters: the length of
// its text or of its value's display form, the quotes of a string counted.
// The lexer stores it in span_width; the parser measures hand-built tokens.
uint64_t token_span_width(const Token& token);

// Debug form of a token's kind and payload, e.g. Identifier("x"),
// Punctuation('{'), Int(42), Eof. Parser messages name found tokens this way.
std::string token_kind_debug(const Token& token);

}  // namespace zorv
