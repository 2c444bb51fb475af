// Semantic tokens from the token list.
#include "source_tools/lsp_server/semantic_tokens.hpp"

#include <optional>

#include "parser/lexer.hpp"

namespace zorv {

namespace {

// Each number is a position in the token type legend the client holds, so it has to match that
// legend's order, or tokens get the colour of another type.
constexpr uint32_t kKeyword = 15, kString = 18, kNumber = 19, kOperator = 21, kVariable = 8;

// A byte of the form 10xxxxxx lies inside a character. The end of the text counts as a boundary,
// so a token may finish exactly there.
bool is_continuation(std::string_view text, size_t offset) {
    return offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Kinds without an entry give none and are left out of the stream; the next delta then counts from
// the last token that was written.
std::optional<uint32_t> legend_index(TokenKind kind) {
    switch (kind) {
        case TokenKind::Identifier: return kVariable;
        case TokenKind::Int:
        case TokenKind::Float: return kNumber;
        case TokenKind::String:
        case TokenKind::InterpolatedString: return kString;
        case TokenKind::Bool:
        case TokenKind::Keyword: return kKeyword;
        case TokenKind::Operator: return kOperator;
        default: return std::nullopt;
    }
}

// Digits, and a fraction when a digit follows the point.
size_t number_length(std::string_view text, size_t o) {
    size_t end = o;
    while (end < text.size() && is_digit(text[end])) ++end;
    // Zero means no digit at the offset. token_bytes passes it on, and the encoder drops the token
    // for having no units.
    if (end == o) return 0;
    // The digit after the point is looked at before the point is taken: "12.5" gives 4, while
    // "12.x" gives 2 and leaves the point out.
    if (end + 1 < text.size() && text[end] == '.' && is_digit(text[end + 1])) {
        end += 1;
        while (end < text.size() && is_digit(text[end])) ++end;
    }
    return end - o;
}

// The opening character, then up to the first unescaped double quote.
std::optional<size_t> string_length(std::string_view text, size_t o) {
    if (o >= text.size()) return std::nullopt;
    unsigned char lead = static_cast<unsigned char>(text[o]);
    // The lead byte tells how many bytes the opening character takes, so the search starts on a
    // character boundary. For "ab" in quotes at offset 0, i starts at 1, meets the closing quote
    // at 3 and the length is 4.
    size_t i = o + (lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4);
    while (i < text.size()) {
        if (text[i] == '\\') {
            // Steps over the escaped byte too, so an escaped quote does not end the string. A
            // backslash as the last byte moves i past the end, which stops the loop and gives
            // none.
            i += 2;
        } else if (text[i] == '"') {
            return i + 1 - o;
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

// The token's byte length at offset o, or none when it is skipped.
std::optional<size_t> token_bytes(const Token& token, std::string_view text, size_t o) {
    size_t length = 0;
    switch (token.kind) {
        case TokenKind::Int:
        case TokenKind::Float: length = number_length(text, o); break;
        case TokenKind::String:
        case TokenKind::InterpolatedString: {
            auto found = string_length(text, o);
            if (!found) return std::nullopt;
            length = *found;
            break;
        }
        case TokenKind::Bool:
            // The token carries a value here, so the length is that of its spelling: 4 for true, 5
            // for false.
            length = token.bool_value ? 4 : 5;
            if (o + length > text.size() || is_continuation(text, o + length)) return std::nullopt;
            return length;
        default: length = token.text.size(); break;
    }
    // A length that overruns the text or stops inside a character rejects the token, which keeps
    // the caller's substr and unit count on whole characters.
    if (length != 0 && (o + length > text.size() || is_continuation(text, o + length))) return std::nullopt;
    return length;
}

// Counts lead bytes only. Characters of four bytes (lead 0xF0 and up) need a surrogate pair and
// count 2: "é" is two bytes and one unit, an emoji of four bytes is two units.
uint64_t utf16_units_of(std::string_view bytes) {
    uint64_t units = 0;
    for (char c : bytes) {
        unsigned char byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// The UTF-16 character of offsets on their line, walked forward once over
// the text as the tokens come in order.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : text_(text) {}
    // Needs offset to be at most the text size, which the encoder checks first. Rising offsets
    // cost one walk over the text in total; a smaller offset restarts from the beginning. In
    // "a\nbc", offset 3 gives 1: the line end resets the count and only b is added.
    uint64_t character_at(size_t offset) {
        if (offset < position_) position_ = 0, units_ = 0;
        for (; position_ < offset; ++position_) {
            unsigned char byte = static_cast<unsigned char>(text_[position_]);
            if (byte == '\n') {
                units_ = 0;
            } else if ((byte & 0xC0) != 0x80) {
                units_ += byte >= 0xF0 ? 2 : 1;
            }
        }
        return units_;
    }

private:
    std::string_view text_;
    size_t position_ = 0;
    uint64_t units_ = 0;
};

}  // namespace

std::vector<uint32_t> encode_semantic_tokens(std::string_view text) {
    LexResult lexed = tokenize(text, std::nullopt);
    std::vector<uint32_t> data;
    // One lexical error empties the whole answer, whether it is in the list or only counted in
    // unlisted_errors.
    if (!lexed.errors.empty() || lexed.unlisted_errors != 0) return data;
    LineCursor cursor(text);
    bool have_previous = false;
    uint64_t previous_line = 0, previous_start = 0;
    for (const Token& token : lexed.tokens) {
        auto index = legend_index(token.kind);
        if (!index) continue;
        size_t o = token.offset;
        // The size test is needed beside the other, because is_continuation answers false for
        // offsets past the end.
        if (o > text.size() || is_continuation(text, o)) continue;
        auto length = token_bytes(token, text, o);
        if (!length) continue;
        // Token lines count from 1 and protocol lines from 0. A line of 0 stays 0, as the unsigned
        // subtraction would wrap.
        uint64_t line = token.line == 0 ? 0 : token.line - 1;
        uint64_t start = cursor.character_at(o);
        uint64_t n = utf16_units_of(text.substr(o, *length));
        if (n == 0) continue;
        uint64_t delta_line = line, delta_start = start;
        // The start is relative only to a token on the same line; on a new line it is the plain
        // character. Tokens at 0:4, 0:10 and 2:3 give (0,4), (0,6) and (2,3). A token that would
        // go backwards gets 0 instead of a wrapped unsigned value.
        if (have_previous) {
            if (line == previous_line) {
                delta_line = 0;
                delta_start = start >= previous_start ? start - previous_start : 0;
            } else {
                delta_line = line >= previous_line ? line - previous_line : 0;
            }
        }
        for (uint64_t value : {delta_line, delta_start, n, uint64_t{*index}, uint64_t{0}}) {
            data.push_back(static_cast<uint32_t>(value));
        }
        have_previous = true;
        previous_line = line;
        previous_start = start;
    }
    return data;
}

}  // namespace zorv
