// Text builtin bodies over pieces, positions and generated texts.
#include "builtins/strings.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "support/text_chars.hpp"
#include "builtins/unicode_props.hpp"

namespace zorv {

namespace {

// Empty piece, every character, empty piece: the pieces of an empty
// separator.
std::vector<std::string_view> split_characters(std::string_view text) {
    std::vector<std::string_view> pieces;
    // An upper bound: each character takes at least one byte, and the two empty end pieces are
    // added. "ab" gives "", "a", "b", "", and an empty text just the two empty ones.
    pieces.reserve(text.size() + 2);
    pieces.push_back(text.substr(0, 0));
    for (size_t i = 0; i < text.size();) {
        size_t start = i;
        i += char_length_from_lead(static_cast<unsigned char>(text[i]));
        // A text cut off inside its last character would carry `i` past the end; the clamp makes
        // the leftover bytes the last character.
        if (i > text.size()) i = text.size();
        pieces.push_back(text.substr(start, i - start));
    }
    pieces.push_back(text.substr(text.size(), 0));
    return pieces;
}

// The first character of a pad text, or a space.
std::string_view pad_character(std::string_view pad) {
    if (pad.empty()) return " ";
    // Only the first character of a longer pad text is used, and a cut-off one is limited to the
    // bytes present.
    return pad.substr(0, std::min(pad.size(), char_length_from_lead(static_cast<unsigned char>(pad[0]))));
}

void append_copies(std::string& out, std::string_view piece, uint64_t count) {
    if (piece.size() == 1) {
        out.append(count, piece[0]);
        return;
    }
    for (uint64_t k = 0; k < count; ++k) out.append(piece);
}

}  // namespace

std::string_view string_trim_start(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        size_t next = i;
        // `next_char` moves `next` past the character it reads. `i` follows only after the test,
        // so the first character that is not white space stays in the result.
        if (!is_unicode_white_space(next_char(text, next))) break;
        i = next;
    }
    return text.substr(i);
}

std::string_view string_trim_end(std::string_view text) {
    size_t end = text.size();
    while (end > 0) {
        size_t start = end;
        // `previous_char` moves `start` back to the beginning of the character before it, so
        // multi-byte white space is removed whole.
        if (!is_unicode_white_space(previous_char(text, start))) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view string_trim(std::string_view text) { return string_trim_end(string_trim_start(text)); }

// Texts up to this many bytes are searched for one character by a loop.
constexpr size_t kShortScan = 16;

// Takes and returns byte offsets counted from the start of `text`, also when the search begins
// later. An empty needle matches at `from` itself, so a loop that advances by the needle's size
// would never end; callers that loop handle that case separately.
size_t find_text(std::string_view text, std::string_view needle, size_t from) {
    if (from > text.size()) return std::string_view::npos;
    if (needle.empty()) return from;
    const char* base = text.data();
    size_t rest = text.size() - from;
    // A short text is scanned in place: the library search's entry costs
    // more than the bytes (keys and words looked through for one character).
    if (needle.size() == 1 && rest <= kShortScan) {
        for (size_t i = from; i < text.size(); ++i) {
            if (base[i] == needle[0]) return i;
        }
        return std::string_view::npos;
    }
    const void* hit = needle.size() == 1 ? std::memchr(base + from, needle[0], rest)
                                         : memmem(base + from, rest, needle.data(), needle.size());
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - base) : std::string_view::npos;
}

std::vector<std::string_view> string_split(std::string_view text, std::string_view separator) {
    if (separator.empty()) return split_characters(text);
    std::vector<std::string_view> pieces;
    pieces.reserve(split_piece_estimate(text, separator));
    visit_split_pieces(text, separator, [&](std::string_view piece) { pieces.push_back(piece); });
    return pieces;
}

// Only a reservation hint for `string_split`. For one byte it is exact: "a,b,c" has two commas, so
// 3. A longer separator gets a fixed guess, because counting would mean searching the text twice.
size_t split_piece_estimate(std::string_view text, std::string_view separator) {
    if (separator.empty()) return count_chars_in(text) + 2;
    if (separator.size() == 1) return static_cast<size_t>(std::count(text.begin(), text.end(), separator[0])) + 1;
    return 4;
}

// A line feed ends a line instead of separating two, so "a\r\nb\n" gives "a" and "b" with no empty
// line after them. A carriage return is dropped only directly before a line feed; one at the very
// end of the text stays.
std::vector<std::string_view> string_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t feed = find_text(text, "\n", start);
        size_t end = feed == std::string_view::npos ? text.size() : feed;
        size_t line_end = end;
        // `line_end > start` keeps the look back inside the current line, and inside the text when
        // an empty line comes first.
        if (feed != std::string_view::npos && line_end > start && text[line_end - 1] == '\r') --line_end;
        lines.push_back(text.substr(start, line_end - start));
        start = feed == std::string_view::npos ? text.size() : feed + 1;
    }
    return lines;
}

std::vector<std::string_view> string_words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    // `npos` means that no word is open. Runs of white space therefore yield no empty words, and a
    // word still open at the end is added after the loop.
    size_t word_start = std::string_view::npos;
    while (i < text.size()) {
        size_t at = i;
        bool space = is_unicode_white_space(next_char(text, i));
        if (space && word_start != std::string_view::npos) {
            words.push_back(text.substr(word_start, at - word_start));
            word_start = std::string_view::npos;
        } else if (!space && word_start == std::string_view::npos) {
            word_start = at;
        }
    }
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

uint64_t utf8_char_count(std::string_view text) { return count_chars_in(text); }

double string_length_value(std::string_view text) { return static_cast<double>(count_chars_in(text)); }

uint64_t char_position(double index) {
    // The literal rounds to 2^64 as a double. Converting a value that large to `uint64_t` would be
    // undefined, so it is capped first; smaller fractions are cut off, 2.9 giving 2.
    if (index >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    if (index > 0) return static_cast<uint64_t>(index);  // NaN and negatives give 0
    return 0;
}

// An index past the end gives an empty view, while a negative one becomes position 0 and so gives
// the first character.
std::string_view string_char_at(std::string_view text, double index) {
    size_t start = skip_chars(text, char_position(index));
    if (start >= text.size()) return text.substr(text.size(), 0);
    size_t length = std::min(text.size() - start, char_length_from_lead(static_cast<unsigned char>(text[start])));
    return text.substr(start, length);
}

double string_index_of(std::string_view text, std::string_view needle) {
    size_t hit = find_text(text, needle);
    if (hit == std::string_view::npos) return -1;
    // Converts the byte offset into a character position: in "éb" the "b" is at byte 2 but at
    // position 1.
    return static_cast<double>(count_chars_in(text.substr(0, hit)));
}

// Positions count characters, and `end` is exclusive and must not be below `start`, as the
// difference is unsigned. For "héllo" with 1 and 3 it skips one character and then takes two,
// "él".
std::string_view string_substring(std::string_view text, uint64_t start, uint64_t end) {
    size_t from = skip_chars(text, start);
    if (from >= text.size()) return text.substr(text.size(), 0);
    std::string_view rest = text.substr(from);
    return rest.substr(0, skip_chars(rest, end - start));
}

std::string string_pad_left(std::string_view text, uint64_t width, std::string_view pad) {
    uint64_t length = count_chars_in(text);
    // Besides returning wide texts unchanged, this keeps `width - length` from wrapping below
    // zero. "7" padded to width 3 with "0x" becomes "007".
    if (length >= width) return std::string(text);
    std::string out;
    std::string_view fill = pad_character(pad);
    out.reserve(text.size() + (width - length) * fill.size());
    append_copies(out, fill, width - length);
    out.append(text);
    return out;
}

std::string string_pad_right(std::string_view text, uint64_t width, std::string_view pad) {
    uint64_t length = count_chars_in(text);
    if (length >= width) return std::string(text);
    std::string out;
    std::string_view fill = pad_character(pad);
    out.reserve(text.size() + (width - length) * fill.size());
    out.append(text);
    append_copies(out, fill, width - length);
    return out;
}

std::string string_truncate(std::string_view text, uint64_t max_length, std::string_view suffix) {
    if (count_chars_in(text) <= max_length) return std::string(text);
    uint64_t suffix_length = count_chars_in(suffix);
    // The suffix counts towards the limit: "hello world" with 8 and "..." keeps 5 characters and
    // becomes "hello...". A suffix longer than the limit leaves nothing of the text and is still
    // added whole.
    uint64_t kept = suffix_length > max_length ? 0 : max_length - suffix_length;
    std::string out(text.substr(0, skip_chars(text, kept)));
    out.append(suffix);
    return out;
}

std::string string_replace(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    // An empty `from` matches before every character and at the end, so "ab" with "-" becomes
    // "-a-b-".
    if (from.empty()) {
        out.reserve(text.size() + (text.size() + 1) * to.size());
        out.append(to);
        for (size_t i = 0; i < text.size();) {
            size_t start = i;
            i = std::min(text.size(), i + char_length_from_lead(static_cast<unsigned char>(text[i])));
            out.append(text.substr(start, i - start));
            out.append(to);
        }
        return out;
    }
    out.reserve(text.size());
    size_t start = 0;
    for (size_t hit; (hit = find_text(text, from, start)) != std::string_view::npos;) {
        out.append(text.substr(start, hit - start));
        out.append(to);
        // Continues behind the match, so matches never overlap: replacing "aa" by "b" in "aaa"
        // gives "ba".
        start = hit + from.size();
    }
    out.append(text.substr(start));
    return out;
}

// Gives the length in characters of what `string_replace` would return, without building it, so
// both must find matches the same way. For "aaa", "aa" and "b" there is one hit: 3 - 2 characters
// stay, 1 is added, and the result is 2. A total that does not fit is reported as `UINT64_MAX`.
uint64_t replaced_char_count(std::string_view text, std::string_view from, std::string_view to) {
    uint64_t hits = 0;
    if (from.empty()) {
        hits = count_chars_in(text) + 1;
    } else {
        for (size_t at = 0; (at = find_text(text, from, at)) != std::string_view::npos; at += from.size()) ++hits;
    }
    uint64_t kept = count_chars_in(text) - (from.empty() ? 0 : hits * count_chars_in(from));
    uint64_t added = 0, total = 0;
    if (__builtin_mul_overflow(hits, count_chars_in(to), &added) || __builtin_add_overflow(kept, added, &total)) {
        return UINT64_MAX;
    }
    return total;
}

std::string string_repeat(std::string_view text, uint64_t count) {
    std::string out;
    if (text.empty() || count == 0) return out;
    out.reserve(text.size() * count);
    out.append(text);
    // Doubling copies keep the work proportional to the output.
    while (out.size() < text.size() * count) {
        // The minimum trims the last copy: "ab" five times grows through 2, 4 and 8 bytes to 10.
        // The space reserved above keeps the buffer in place while it is its own source.
        out.append(out.data(), std::min(out.size(), text.size() * count - out.size()));
    }
    return out;
}

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Working byte by byte cannot split a character, because UTF-8 uses bytes below 0x80 only for
    // ASCII. An ampersand that already begins an entity is escaped again, "&lt;" becoming
    // "&amp;lt;".
    for (char c : text) {
        switch (c) {
            case '&': out.append("&amp;"); break;
            case '<': out.append("&lt;"); break;
            case '>': out.append("&gt;"); break;
            case '"': out.append("&quot;"); break;
            case '\'': out.append("&apos;"); break;
            default: out.push_back(c); break;
        }
    }
    return out;
}

}  // namespace zorv
