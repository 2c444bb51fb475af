// The lexer: one pass over the UTF-8 bytes of the source. It tracks the byte
// offset and the column in code points side by side, so no code-point array
// is built and no text is scanned twice.
#include "parser/lexer.hpp"

#include <utf8proc.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace zorv {
namespace {

constexpr uint64_t max_identifier_chars = 256;
constexpr uint64_t max_number_chars = 512;
constexpr uint64_t max_string_piece_chars = 8192;

// U+FFFD in UTF-8: what an invalid byte stands for.
constexpr std::string_view replacement_utf8 = "\xEF\xBF\xBD";

// One decoded character. An invalid byte decodes alone, as U+FFFD.
struct CodePoint {
    char32_t value = 0;
    uint32_t size = 1;
    bool valid = true;
};

// Decodes the non-ASCII sequence at `pos`, rejecting overlong forms,
// surrogates and values past U+10FFFF; never reads past the end.
CodePoint decode_utf8(std::string_view s, size_t pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    const CodePoint invalid{0xFFFD, 1, false};
    uint32_t size = 0;
    char32_t value = 0;
    char32_t min_value = 0;
    if (lead < 0x80) return {lead, 1, true};
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2, value = lead & 0x1F, min_value = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3, value = lead & 0x0F, min_value = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4, value = lead & 0x07, min_value = 0x10000;
    } else {
        return invalid;
    }
    if (s.size() - pos < size) return invalid;
    for (uint32_t i = 1; i < size; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) return invalid;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < min_value || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return invalid;
    return {value, size, true};
}

bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_name_byte(unsigned char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; }

// is_name_byte for every byte value; non-ASCII bytes are false.
constexpr std::array<bool, 256> name_bytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 128; ++c) {
        table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
    return table;
}();

// Letters in the identifier sense: the letter categories plus letter numbers.
bool is_unicode_letter(char32_t c) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_NL:
            return true;
        default:
            return false;
    }
}

bool is_unicode_number(char32_t c) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
            return true;
        default:
            return false;
    }
}

// A name of up to eight bytes as one number, first byte lowest, so that a
// word is recognised by a single switch instead of string comparisons.
constexpr uint64_t packed(std::string_view w) {
    uint64_t v = 0;
    for (size_t i = 0; i < w.size() && i < 8; ++i) v |= uint64_t{static_cast<unsigned char>(w[i])} << (8 * i);
    return v;
}

enum class Word : uint8_t { Name, Keyword, True, False };

// Names never hold a zero byte, so the packed forms of different lengths
// never collide.
// `readable` is how many bytes may be read from w.data(): with eight of
// them the word is packed by one load instead of a loop.
Word classify_word(std::string_view w, size_t readable) {
    if (w.size() > 8) {
        return w == "test_setup" || w == "test_group" || w == "test_teardown" ? Word::Keyword : Word::Name;
    }
    uint64_t v = 0;
    if (readable >= 8) {
        std::memcpy(&v, w.data(), 8);
        if (w.size() < 8) v &= (uint64_t{1} << (8 * w.size())) - 1;
        if constexpr (std::endian::native == std::endian::big) v = packed(w);
    } else {
        v = packed(w);
    }
    switch (v) {
        case packed("true"): return Word::True;
        case packed("false"): return Word::False;
        case packed("if"):
        case packed("in"):
        case packed("let"):
        case packed("mut"):
        case packed("for"):
        case packed("try"):
        case packed("int"):
        case packed("func"):
        case packed("enum"):
        case packed("case"):
        case packed("else"):
        case packed("loop"):
        case packed("bool"):
        case packed("from"):
        case packed("impl"):
        case packed("self"):
        case packed("null"):
        case packed("test"):
        case packed("const"):
        case packed("match"):
        case packed("while"):
        case packed("break"):
        case packed("float"):
        case packed("spawn"):
        case packed("yield"):
        case packed("async"):
        case packed("await"):
        case packed("return"):
        case packed("except"):
        case packed("string"):
        case packed("import"):
        case packed("export"):
        case packed("struct"):
        case packed("default"):
        case packed("continue"): return Word::Keyword;
        default: return Word::Name;
    }
}

// Token texts are UTF-8; widths count characters.
uint64_t utf8_length(std::string_view text) {
    uint64_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

uint64_t int_width(int64_t value) {
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    uint64_t n = value < 0 ? 1 : 0;
    do {
        ++n;
        magnitude /= 10;
    } while (magnitude != 0);
    return n;
}

// Width of a float in its display form: plain positional digits, shortest
// round trip, no trailing ".0".
uint64_t float_width(double value) {
    if (std::isnan(value)) return 3;
    if (std::isinf(value)) return value < 0 ? 4 : 3;
    std::array<char, 400> buffer;
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (ec != std::errc()) return 1;
    return static_cast<uint64_t>(end - buffer.data());
}

// Stored widths fit easily: every token text is bounded far below this.
uint32_t stored_width(uint64_t width) {
    return width > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(width);
}

class Lexer {
public:
    // With `view_texts` token texts view the source instead of copying it.
    Lexer(std::string_view source, const std::optional<std::string>& file, bool view_texts)
        : src_(source), file_(file), view_texts_(view_texts) {}

    LexResult run();
    // Appends `count` tokens to `out` unless the source ends first, and
    // never more: every lex_one step pushes at most one token.
    void lex_some(std::vector<Token>& out, size_t count);
    bool finished() const { return eof_pushed_; }
    std::vector<LexError>& errors() { return out_.errors; }
    uint64_t unlisted_errors() const { return out_.unlisted_errors; }

private:
    bool at_end() const { return pos_ >= src_.size(); }
    unsigned char byte_at(size_t i) const { return i < src_.size() ? static_cast<unsigned char>(src_[i]) : 0; }
    bool next_is(char c) const { return pos_ + 1 < src_.size() && src_[pos_ + 1] == c; }
    void new_line() { ++line_, column_ = 1; }

    void push_error(LexErrorKind kind, std::string message, uint64_t line, uint64_t column, uint64_t offset);
    Token& push_token(TokenKind kind, uint64_t line, uint64_t column, uint64_t offset);
    void push_punct(char c);

    void lex_one();
    void lex_operator(size_t length);
    void lex_dots();
    void lex_name();
    void lex_number();
    void lex_string();
    enum class Escape { Appended, Invalid, EndOfInput };
    Escape lex_escape(std::string& piece, bool keep_text);
    bool lex_embedded_expression(std::vector<StringPart>& parts, uint64_t start_line, uint64_t start_column,
                                 uint64_t start_offset);
    void skip_line_comment();
    void skip_block_comment();
    void skip_line_break();
    void skip_blanks();
    CodePoint take_non_ascii();
    void invalid_character();

    void set_text(Token& token, std::string_view text) const {
        if (view_texts_) {
            token.text.view(text);
        } else {
            token.text.own(text);
        }
    }

    std::string_view src_;
    const std::optional<std::string>& file_;
    bool view_texts_;
    size_t pos_ = 0;
    uint64_t line_ = 1;
    uint64_t column_ = 1;
    bool eof_pushed_ = false;
    // Also past the listed errors, for the one-report rule of unterminated
    // strings.
    std::optional<LexErrorKind> last_error_kind_;
    LexResult out_;
    std::vector<Token>* tokens_ = &out_.tokens;
};

void Lexer::push_error(LexErrorKind kind, std::string message, uint64_t line, uint64_t column, uint64_t offset) {
    last_error_kind_ = kind;
    if (out_.errors.size() >= kMaxListedErrors) {
        ++out_.unlisted_errors;
        return;
    }
    out_.errors.push_back(LexError{std::move(message), file_, line, column, offset, kind});
}

Token& Lexer::push_token(TokenKind kind, uint64_t line, uint64_t column, uint64_t offset) {
    Token& token = tokens_->emplace_back();
    token.kind = kind;
    token.line = line;
    token.column = column;
    token.offset = offset;
    return token;
}

void Lexer::push_punct(char c) {
    Token& token = push_token(TokenKind::Punctuation, line_, column_, pos_);
    token.punct = c;
    token.span_width = 1;
}

LexResult Lexer::run() {
    // Real code averages well over four bytes a token; untouched capacity
    // costs nothing but address space.
    out_.tokens.reserve(src_.size() / 2 + 1);
    while (!at_end()) lex_one();
    push_token(TokenKind::Eof, line_, column_, src_.size());
    eof_pushed_ = true;
    return std::move(out_);
}

void Lexer::lex_some(std::vector<Token>& out, size_t count) {
    if (eof_pushed_) return;
    tokens_ = &out;
    const size_t target = out.size() + count;
    while (out.size() < target && !at_end()) lex_one();
    if (at_end() && out.size() < target) {
        push_token(TokenKind::Eof, line_, column_, src_.size());
        eof_pushed_ = true;
    }
    tokens_ = &out_.tokens;
}

// Dispatches on the byte under the cursor; every branch consumes at least one.
void Lexer::lex_one() {
    skip_blanks();
    if (at_end()) return;
    const unsigned char c = byte_at(pos_);
    switch (c) {
        case '\0':
            push_error(LexErrorKind::NullByte, "Null byte is not allowed in source", line_, column_, pos_);
            ++pos_, ++column_;
            return;
        case '#': skip_line_comment(); return;
        case '/':
            if (next_is('*')) return skip_block_comment();
            if (next_is('/')) return skip_line_comment();
            return lex_operator(next_is('=') ? 2 : 1);
        case '=':
        case '!':
        case '<':
        case '>':
        case '+':
        case '*':
        case '%': return lex_operator(next_is('=') ? 2 : 1);
        case '-': return lex_operator(next_is('=') || next_is('>') ? 2 : 1);
        case '&': return lex_operator(next_is('&') ? 2 : 1);
        case '|': return lex_operator(next_is('>') || next_is('|') ? 2 : 1);
        case '?': return lex_operator(next_is('.') || next_is('?') ? 2 : 1);
        case ':':
            if (next_is(':') || next_is('=')) return lex_operator(2);
            push_punct(':');
            ++pos_, ++column_;
            return;
        case '.': return lex_dots();
        case '(':
        case ')':
        case ',':
        case ';':
        case '[':
        case ']':
        case '{':
        case '}':
            push_punct(static_cast<char>(c));
            ++pos_, ++column_;
            return;
        case '"': return lex_string();
        default: break;
    }
    if (is_ascii_digit(c)) return lex_number();
    if (is_ascii_letter(c) || c == '_') return lex_name();
    invalid_character();
}

// Spaces, tabs and line breaks up to the next token or comment. Blank runs
// (a line break and the indentation after it) are the commonest thing in a
// source, so they are skipped in one loop over locals rather than one
// dispatch per byte.
void Lexer::skip_blanks() {
    const char* s = src_.data();
    const size_t n = src_.size();
    size_t i = pos_;
    uint64_t line = line_;
    uint64_t column = column_;
    while (i < n) {
        const char c = s[i];
        if (c == ' ' || c == '\t') {
            ++i, ++column;
        } else if (c == '\n' || c == '\r') {
            i += c == '\r' && i + 1 < n && s[i + 1] == '\n' ? 2 : 1;
            ++line, column = 1;
        } else {
            break;
        }
    }
    pos_ = i;
    line_ = line;
    column_ = column;
}

// Line feed, carriage return, or the pair of both: one line break.
void Lexer::skip_line_break() {
    if (src_[pos_] == '\r' && next_is('\n')) ++pos_;
    ++pos_;
    new_line();
}

void Lexer::lex_operator(size_t length) {
    Token& token = push_token(TokenKind::Operator, line_, column_, pos_);
    set_text(token, src_.substr(pos_, length));
    token.span_width = static_cast<uint32_t>(length);
    pos_ += length;
    column_ += length;
}

// "..." is one operator; any shorter run of dots is single punctuation.
void Lexer::lex_dots() {
    if (next_is('.') && byte_at(pos_ + 2) == '.') return lex_operator(3);
    push_punct('.');
    ++pos_, ++column_;
}

// Consumes one non-ASCII character (or one invalid byte, reported).
CodePoint Lexer::take_non_ascii() {
    const CodePoint cp = decode_utf8(src_, pos_);
    if (!cp.valid) {
        push_error(LexErrorKind::InvalidCharacter, "Invalid character: '" + std::string(replacement_utf8) + "'",
                   line_, column_, pos_);
    }
    pos_ += cp.size;
    ++column_;
    return cp;
}

void Lexer::invalid_character() {
    const CodePoint cp = decode_utf8(src_, pos_);
    const std::string_view shown = cp.valid ? src_.substr(pos_, cp.size) : replacement_utf8;
    std::string message = "Invalid character: '";
    message.append(shown);
    message += '\'';
    push_error(LexErrorKind::InvalidCharacter, std::move(message), line_, column_, pos_);
    pos_ += cp.size;
    ++column_;
}

// Runs to the line break, which the main loop then handles.
void Lexer::skip_line_comment() {
    while (!at_end()) {
        const unsigned char c = byte_at(pos_);
        if (c == '\n' || c == '\r') return;
        if (c < 0x80) {
            ++pos_, ++column_;
        } else {
            take_non_ascii();
        }
    }
}

void Lexer::skip_block_comment() {
    const uint64_t line = line_, column = column_, offset = pos_;
    pos_ += 2, column_ += 2;
    while (!at_end()) {
        const unsigned char c = byte_at(pos_);
        if (c == '*' && next_is('/')) {
            pos_ += 2, column_ += 2;
            return;
        }
        if (c == '\n' || c == '\r') {
            skip_line_break();
        } else if (c < 0x80) {
            ++pos_, ++column_;
        } else {
            take_non_ascii();
        }
    }
    push_error(LexErrorKind::UnterminatedComment, "Unterminated block comment", line, column, offset);
}

// Names may continue with Unicode letters and numbers but must start ASCII.
void Lexer::lex_name() {
    const uint64_t column = column_;
    const size_t start = pos_;
    const char* s = src_.data();
    const size_t n = src_.size();
    size_t i = pos_;
    uint64_t chars = 0;
    // ASCII runs in a tight loop over locals, between them one Unicode
    // letter or number at a time.
    for (;;) {
        const size_t run = i;
        while (i < n && name_bytes[static_cast<unsigned char>(s[i])]) ++i;
        chars += i - run;
        if (i >= n || static_cast<unsigned char>(s[i]) < 0x80) break;
        const CodePoint cp = decode_utf8(src_, i);
        if (!cp.valid || !(is_unicode_letter(cp.value) || is_unicode_number(cp.value))) break;
        i += cp.size;
        ++chars;
    }
    pos_ = i;
    column_ += chars;
    if (chars > max_identifier_chars) {
        push_error(LexErrorKind::IdentifierTooLong,
                   "Identifier exceeds max length of " + std::to_string(max_identifier_chars) + " characters",
                   line_, column, start);
        return;
    }
    const std::string_view word = src_.substr(start, pos_ - start);
    const Word kind = classify_word(word, src_.size() - start);
    if (kind == Word::True || kind == Word::False) {
        Token& token = push_token(TokenKind::Bool, line_, column_, start);
        token.bool_value = kind == Word::True;
        token.span_width = token.bool_value ? 4 : 5;
        return;
    }
    const TokenKind token_kind = kind == Word::Keyword ? TokenKind::Keyword : TokenKind::Identifier;
    Token& token = push_token(token_kind, line_, column_, start);
    set_text(token, word);
    token.span_width = stored_width(chars);
}

// Decimal digits with at most one inner fraction; letters glued to the
// digits make the whole run one malformed literal.
void Lexer::lex_number() {
    const uint64_t column = column_;
    const size_t start = pos_;
    while (is_ascii_digit(byte_at(pos_))) ++pos_;
    bool fraction = false;
    if (byte_at(pos_) == '.' && pos_ + 1 < src_.size() && is_ascii_digit(byte_at(pos_ + 1))) {
        fraction = true;
        ++pos_;
        while (is_ascii_digit(byte_at(pos_))) ++pos_;
    }
    const std::string_view digits = src_.substr(start, pos_ - start);
    column_ += digits.size();

    if (digits.size() > max_number_chars) {
        push_error(LexErrorKind::NumberTooLong,
                   "Numeric literal exceeds max length of " + std::to_string(max_number_chars) + " characters",
                   line_, column, start);
        return;
    }

    const auto starts_suffix = [&]() {
        if (at_end()) return false;
        const unsigned char c = byte_at(pos_);
        if (c < 0x80) return is_ascii_letter(c) || c == '_';
        const CodePoint cp = decode_utf8(src_, pos_);
        return cp.valid && is_unicode_letter(cp.value);
    };
    if (starts_suffix()) {
        while (!at_end()) {
            const unsigned char c = byte_at(pos_);
            if (c < 0x80) {
                if (!is_name_byte(c)) break;
                ++pos_;
            } else {
                const CodePoint cp = decode_utf8(src_, pos_);
                if (!cp.valid || !(is_unicode_letter(cp.value) || is_unicode_number(cp.value))) break;
                pos_ += cp.size;
            }
            ++column_;
        }
        std::string message = "Malformed numeric literal: ";
        message.append(src_.substr(start, pos_ - start));
        push_error(LexErrorKind::MalformedNumber, std::move(message), line_, column, start);
        return;
    }

    const auto overflow = [&]() {
        std::string message = "Numeric literal overflow: ";
        message.append(digits);
        push_error(LexErrorKind::NumericOverflow, std::move(message), line_, column, start);
    };

    if (fraction) {
        double value = 0.0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec == std::errc::result_out_of_range) {
            // Out of range is either too large or too small; a literal below
            // one rounds to zero like any other tiny decimal.
            if (digits.find_first_of("123456789") < digits.find('.')) return overflow();
            value = 0.0;
        } else if (ec != std::errc() || ptr != digits.data() + digits.size()) {
            std::string message = "Malformed numeric literal: ";
            message.append(digits);
            push_error(LexErrorKind::MalformedNumber, std::move(message), line_, column, start);
            return;
        }
        if (!std::isfinite(value)) return overflow();
        Token& token = push_token(TokenKind::Float, line_, column, start);
        token.float_value = value;
        token.span_width = stored_width(std::max<uint64_t>(float_width(value), 1));
        return;
    }

    uint64_t value = 0;
    for (const char d : digits) {
        const uint64_t digit = static_cast<uint64_t>(d - '0');
        if (value > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) return overflow();
        value = value * 10 + digit;
    }
    Token& token = push_token(TokenKind::Int, line_, column, start);
    token.int_value = static_cast<int64_t>(value);
    token.span_width = stored_width(int_width(token.int_value));
}

// A string literal: text pieces with escapes replaced and, after `${`,
// embedded expression texts kept verbatim.
void Lexer::lex_string() {
    const uint64_t line = line_, column = column_, offset = pos_;
    ++pos_, ++column_;

    std::string piece;
    uint64_t piece_chars = 0;
    std::vector<StringPart> parts;
    bool interpolated = false;
    bool failed = false;  // an error that withholds the token
    bool too_long = false;

    // Measured after every append, escapes included: otherwise a literal of
    // escapes alone could grow without bound.
    const auto count_chars = [&](uint64_t n) {
        piece_chars += n;
        if (piece_chars > max_string_piece_chars && !too_long) {
            too_long = failed = true;
            push_error(LexErrorKind::StringTooLong,
                       "String literal exceeds max length of " + std::to_string(max_string_piece_chars) +
                           " characters",
                       line, column, offset);
        }
    };

    while (!at_end()) {
        const unsigned char c = byte_at(pos_);
        if (c == '"') {
            ++pos_, ++column_;
            if (failed) return;
            if (!interpolated) {
                Token& token = push_token(TokenKind::String, line, column, offset);
                token.span_width = stored_width(utf8_length(piece) + 2);
                // Without escapes the text is the source between the quotes.
                const std::string_view raw = src_.substr(offset + 1, pos_ - offset - 2);
                if (raw == piece) {
                    set_text(token, raw);
                } else {
                    token.text.own(piece);
                }
                return;
            }
            if (!piece.empty()) parts.push_back({StringPart::Kind::Text, std::move(piece)});
            Token& token = push_token(TokenKind::InterpolatedString, line, column, offset);
            token.parts = std::move(parts);
            token.span_width = 2;
            return;
        }
        if (c == '\n' || c == '\r') {
            push_error(LexErrorKind::UnterminatedString, "Unterminated string literal", line, column, offset);
            return;
        }
        if (c == '\\') {
            switch (lex_escape(piece, !failed)) {
                case Escape::Appended: count_chars(1); break;
                case Escape::Invalid: failed = true; break;
                case Escape::EndOfInput:
                    push_error(LexErrorKind::UnterminatedString, "Unterminated string literal", line, column,
                               offset);
                    return;
            }
            continue;
        }
        if (c == '$' && next_is('{')) {
            if (!piece.empty()) parts.push_back({StringPart::Kind::Text, std::move(piece)});
            piece.clear();
            piece_chars = 0;
            interpolated = true;
            if (!lex_embedded_expression(parts, line, column, offset)) return;
            continue;
        }
        if (c >= 0x80) {
            const CodePoint cp = take_non_ascii();
            if (!failed) piece.append(cp.valid ? src_.substr(pos_ - cp.size, cp.size) : replacement_utf8);
            count_chars(1);
            continue;
        }
        // A run of plain ASCII is copied in one go.
        const size_t run_start = pos_;
        ++pos_;
        while (!at_end()) {
            const unsigned char r = byte_at(pos_);
            if (r >= 0x80 || r == '"' || r == '\\' || r == '$' || r == '\n' || r == '\r') break;
            ++pos_;
        }
        const size_t run = pos_ - run_start;
        column_ += run;
        if (!failed) piece.append(src_.substr(run_start, run));
        count_chars(run);
    }
    if (last_error_kind_ != LexErrorKind::UnterminatedString) {
        push_error(LexErrorKind::UnterminatedString, "Unterminated string literal", line, column, offset);
    }
}

// The escape after a backslash. An unknown escape is reported at its
// character and appends nothing.
Lexer::Escape Lexer::lex_escape(std::string& piece, bool keep_text) {
    ++pos_, ++column_;
    if (at_end()) return Escape::EndOfInput;
    const unsigned char c = byte_at(pos_);
    char replacement = 0;
    switch (c) {
        case '"': replacement = '"'; break;
        case '$': replacement = '$'; break;
        case '\\': replacement = '\\'; break;
        case 'n': replacement = '\n'; break;
        case 'r': replacement = '\r'; break;
        case 't': replacement = '\t'; break;
        default: break;
    }
    if (replacement != 0) {
        if (keep_text) piece += replacement;
        ++pos_, ++column_;
        return Escape::Appended;
    }
    const CodePoint cp = decode_utf8(src_, pos_);
    std::string message = "Invalid escape sequence: \\\\";
    message.append(cp.valid ? src_.substr(pos_, cp.size) : replacement_utf8);
    push_error(LexErrorKind::InvalidEscape, std::move(message), line_, column_, pos_);
    if (c == '\n' || c == '\r') {
        skip_line_break();
    } else {
        pos_ += cp.size;
        ++column_;
    }
    return Escape::Invalid;
}

// Collects the text after `${` up to its matching `}` and appends it as an
// Expression part. Returns false when the input ends first (reported).
bool Lexer::lex_embedded_expression(std::vector<StringPart>& parts, uint64_t start_line, uint64_t start_column,
                                    uint64_t start_offset) {
    pos_ += 2, column_ += 2;
    std::string text;
    size_t run_start = pos_;
    uint64_t depth = 1;
    while (!at_end()) {
        const unsigned char c = byte_at(pos_);
        if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            text.append(src_.substr(run_start, pos_ - run_start));
            ++pos_, ++column_;
            parts.push_back({StringPart::Kind::Expression, std::move(text)});
            return true;
        }
        if (c == '\n' || c == '\r') {
            skip_line_break();
        } else if (c < 0x80) {
            ++pos_, ++column_;
        } else {
            const size_t at = pos_;
            const CodePoint cp = take_non_ascii();
            if (!cp.valid) {
                text.append(src_.substr(run_start, at - run_start));
                text.append(replacement_utf8);
                run_start = pos_;
            }
        }
    }
    push_error(LexErrorKind::UnterminatedString, "Unterminated interpolated string expression", start_line,
               start_column, start_offset);
    return false;
}

}  // namespace

struct TokenLexer::Impl {
    Impl(std::string_view source, std::optional<std::string> file_name)
        : file(std::move(file_name)), lexer(source, file, true) {}
    std::optional<std::string> file;
    Lexer lexer;
};

TokenLexer::TokenLexer(std::string_view source, std::optional<std::string> file)
    : impl_(std::make_unique<Impl>(source, std::move(file))) {}
TokenLexer::~TokenLexer() = default;
TokenLexer::TokenLexer(TokenLexer&&) noexcept = default;
TokenLexer& TokenLexer::operator=(TokenLexer&&) noexcept = default;

void TokenLexer::lex_some(std::vector<Token>& out, size_t count) { impl_->lexer.lex_some(out, count); }
bool TokenLexer::finished() const { return impl_->lexer.finished(); }
const std::vector<LexError>& TokenLexer::errors() const { return impl_->lexer.errors(); }
uint64_t TokenLexer::unlisted_errors() const { return impl_->lexer.unlisted_errors(); }
std::vector<LexError> TokenLexer::take_errors() { return std::move(impl_->lexer.errors()); }

uint64_t token_span_width(const Token& t) {
    uint64_t n = 0;
    switch (t.kind) {
        case TokenKind::Identifier:
        case TokenKind::Operator:
        case TokenKind::Keyword: n = utf8_length(t.text); break;
        case TokenKind::Int: n = int_width(t.int_value); break;
        case TokenKind::Float: n = float_width(t.float_value); break;
        case TokenKind::String: return utf8_length(t.text) + 2;
        case TokenKind::InterpolatedString: return 2;
        case TokenKind::Bool: return t.bool_value ? 4 : 5;
        case TokenKind::Punctuation: return 1;
        case TokenKind::Eof: return 0;
    }
    return n < 1 ? 1 : n;
}

LexResult tokenize(std::string_view source, const std::optional<std::string>& file) {
    return Lexer(source, file, false).run();
}

Result<std::vector<Token>, std::vector<LexError>> lex_source(std::string_view source,
                                                             const std::optional<std::string>& file) {
    LexResult result = tokenize(source, file);
    if (!result.errors.empty()) return fail(std::move(result.errors));
    return std::move(result.tokens);
}

}  // namespace zorv
