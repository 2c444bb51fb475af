#pragma once
// Bodies of the text builtins: pure functions from texts and numbers to new
// texts, lists of pieces and counts. A character is a Unicode scalar value
// of the UTF-8 text, and white space is the Unicode White_Space set. The
// string family checks the arguments and wraps the results; nothing here
// fails. Pieces returned as views point into the argument text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

// The longest text `repeat` and the padding builtins may produce, in
// characters (8 MiB plus one).
inline constexpr uint64_t kMaxGeneratedStringLength = 8388609;

std::string_view string_trim(std::string_view text);
std::string_view string_trim_start(std::string_view text);
std::string_view string_trim_end(std::string_view text);

// The pieces between non-overlapping occurrences of the separator, empty
// pieces kept; an empty separator matches before every character and at
// the end.
std::vector<std::string_view> string_split(std::string_view text, std::string_view separator);
// The same pieces handed to `visit` one by one, in order, so that callers
// can build their own list without an intermediate one.
template <typename Visit>
void visit_split_pieces(std::string_view text, std::string_view separator, Visit&& visit);
// How many pieces string_split gives when that is cheap to know ahead
// (separators of at most one byte), else a small guess; for reserving.
size_t split_piece_estimate(std::string_view text, std::string_view separator);
// Lines without their "\n" or "\r\n"; a final line feed adds no empty line.
std::vector<std::string_view> string_lines(std::string_view text);
// The runs of non-white-space characters.
std::vector<std::string_view> string_words(std::string_view text);

// Appends a piece of a join: a character, the commonest piece, is one byte
// stored, with no call for it.
inline void append_piece(std::string& text, std::string_view piece) {
    if (piece.size() == 1) {
        text.push_back(piece[0]);
    } else {
        text.append(piece);
    }
}

uint64_t utf8_char_count(std::string_view text);
double string_length_value(std::string_view text);
// The character at a position converted with saturation (negative and NaN
// give 0); empty past the end.
std::string_view string_char_at(std::string_view text, double index);
// That conversion: truncation toward zero, negatives and NaN giving 0,
// values beyond 2^64 - 1 saturating.
uint64_t char_position(double index);
// Character position of the first occurrence, -1 when absent, 0 for an
// empty needle.
double string_index_of(std::string_view text, std::string_view needle);
// Characters from start up to end, end clamped to the text.
std::string_view string_substring(std::string_view text, uint64_t start, uint64_t end);

// Byte offset of the first occurrence of needle at or after `from`, or
// npos; linear in the text whatever the needle.
size_t find_text(std::string_view text, std::string_view needle, size_t from = 0);

std::string string_upper(std::string_view text);
std::string string_lower(std::string_view text);
std::string string_capitalize(std::string_view text);
std::string string_reverse(std::string_view text);
std::string string_slugify(std::string_view text);
std::string string_to_camel_case(std::string_view text);
std::string string_to_snake_case(std::string_view text);
std::string string_to_kebab_case(std::string_view text);

std::string string_pad_left(std::string_view text, uint64_t width, std::string_view pad);
std::string string_pad_right(std::string_view text, uint64_t width, std::string_view pad);
// At most max_length characters counting the suffix, unless the suffix
// alone is longer.
std::string string_truncate(std::string_view text, uint64_t max_length, std::string_view suffix);

// Every non-overlapping occurrence of from, left to right, replaced by to;
// an empty from matches before every character and at the end.
std::string string_replace(std::string_view text, std::string_view from, std::string_view to);
// How many characters string_replace would give, saturating at 2^64 - 1,
// without building it.
uint64_t replaced_char_count(std::string_view text, std::string_view from, std::string_view to);
std::string string_repeat(std::string_view text, uint64_t count);

// The entity escape of & < > " and '.
std::string escape_html(std::string_view text);

template <typename Visit>
void visit_split_pieces(std::string_view text, std::string_view separator, Visit&& visit) {
    if (separator.empty()) {
        for (std::string_view piece : string_split(text, separator)) visit(piece);
        return;
    }
    size_t start = 0;
    for (size_t hit; (hit = find_text(text, separator, start)) != std::string_view::npos;) {
        visit(text.substr(start, hit - start));
        start = hit + separator.size();
    }
    visit(text.substr(start));
}

}  // namespace zorv
