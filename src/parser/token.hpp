#pragma once
// Tokens and lexical errors: what the lexer hands to the parser and tools.
#include <cstdint>
#include <cstring>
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

// The text of a token. Lexed on demand it views the source (which the
// reader keeps alive anyway), so a name costs no copy; a text that differs
// from the source, such as a string with escapes, and every text of a
// token list handed out whole, is a copy the token owns.
class TokenText {
public:
    TokenText() = default;
    TokenText(std::string_view text) { own(text); }
    TokenText(const TokenText& other) { *this = other; }
    TokenText(TokenText&& other) noexcept
        : data_(other.data_), size_(other.size_), owned_(other.owned_) {
        other.data_ = "", other.size_ = 0, other.owned_ = false;
    }
    TokenText& operator=(const TokenText& other) {
        if (this == &other) return *this;
        if (other.owned_) {
            own(other.view());
        } else {
            view(other.view());
        }
        return *this;
    }
    TokenText& operator=(TokenText&& other) noexcept {
        if (this == &other) return *this;
        release();
        data_ = other.data_, size_ = other.size_, owned_ = other.owned_;
        other.data_ = "", other.size_ = 0, other.owned_ = false;
        return *this;
    }
    ~TokenText() { release(); }

    // Refers to `text`, which must outlive the token.
    void view(std::string_view text) {
        release();
        data_ = text.data(), size_ = static_cast<uint32_t>(text.size());
    }
    // Keeps a copy of `text`.
    void own(std::string_view text) {
        release();
        if (text.empty()) return;
        char* copy = new char[text.size()];
        std::memcpy(copy, text.data(), text.size());
        data_ = copy, size_ = static_cast<uint32_t>(text.size()), owned_ = true;
    }

    std::string_view view() const { return {data_, size_}; }
    operator std::string_view() const { return view(); }
    operator std::string() const { return std::string(data_, size_); }
    const char* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    char operator[](size_t i) const { return data_[i]; }
    const char* begin() const { return data_; }
    const char* end() const { return data_ + size_; }

    friend bool operator==(const TokenText& a, const TokenText& b) { return a.view() == b.view(); }
    friend bool operator==(const TokenText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const TokenText& a, const std::string& b) { return a.view() == std::string_view(b); }
    friend bool operator==(const TokenText& a, const char* b) { return a.view() == std::string_view(b); }

private:
    void release() {
        if (owned_) delete[] data_;
        data_ = "", size_ = 0, owned_ = false;
    }

    // Token texts are bounded far below 4 GiB by the lexer's limits.
    const char* data_ = "";
    uint32_t size_ = 0;
    bool owned_ = false;
};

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
    TokenText text;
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
