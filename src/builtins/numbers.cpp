/*
 * Trims blanks off number texts and reads them strictly as 64-bit integers or doubles. Neither
 * parser calls the trimming step, so blanks must be cut off first or the text is refused. Both
 * hand the digits to std::from_chars and accept a result only when it consumed the whole text, so
 * trailing characters give nothing instead of a partial number.
 */
#include "builtins/numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "support/utf8_text.hpp"

namespace zorv {

bool is_unicode_space(uint32_t cp) {
    if (cp <= 0x20) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
    switch (cp) {
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default: return cp >= 0x2000 && cp <= 0x200A;
    }
}

namespace {

// Length of the white-space character starting at i, or 0.
size_t space_at(std::string_view text, size_t i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) return is_unicode_space(byte) ? 1 : 0;
    size_t length = utf8_sequence_length(text, i);
    // A sequence length of 0 counts as no white space, so trimming stops at such a byte.
    if (length == 0) return 0;
    return is_unicode_space(utf8_decode(text, i, length)) ? length : 0;
}

// Start of the white-space character that ends at `end`, or `end`.
size_t space_before(std::string_view text, size_t end) {
    // Needs end > 0. Steps back over continuation bytes to a lead byte, at most four bytes in all:
    // for U+3000 (E3 80 80) start moves from end - 1 to end - 3.
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t length = space_at(text, start);
    // The character must fill the gap exactly. For a blank followed by a stray 0x80, space_at
    // gives 1 but the gap is 2, so nothing is trimmed.
    return length == end - start ? start : end;
}

// Folds the first argument only; the second must already be lower case.
bool ascii_iequals(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t length = space_at(text, begin);
        if (length == 0) break;
        begin += length;
    }
    size_t end = text.size();
    // The bound at begin keeps end above zero for space_before and leaves an all-blank text empty.
    while (end > begin) {
        size_t start = space_before(text, end);
        if (start == end) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::optional<int64_t> parse_decimal_int(std::string_view text) {
    // std::from_chars takes "-" but not "+", so the plus is removed by hand; without the next test
    // "+-5" would then read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty() || text == "-") return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> parse_decimal_float(std::string_view text) {
    std::string_view unsigned_part = text;
    bool negative = false;
    if (!unsigned_part.empty() && (unsigned_part.front() == '+' || unsigned_part.front() == '-')) {
        negative = unsigned_part.front() == '-';
        unsigned_part.remove_prefix(1);
    }
    if (unsigned_part.empty()) return std::nullopt;
    if (ascii_iequals(unsigned_part, "inf") || ascii_iequals(unsigned_part, "infinity")) {
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    if (ascii_iequals(unsigned_part, "nan")) return negative ? -std::nan("") : std::nan("");
    // Only digits, one point and an exponent; this also keeps out a second
    // sign and the hexadecimal and nan(...) forms the library reader takes.
    char lead = unsigned_part.front();
    if (lead != '.' && (lead < '0' || lead > '9')) return std::nullopt;
    for (char c : unsigned_part) {
        bool allowed = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
        if (!allowed) return std::nullopt;
    }
    double value = 0;
    const char* first = unsigned_part.data();
    const char* last = first + unsigned_part.size();
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // Tested before the range error, since an out-of-range number is still consumed whole. "1e"
    // stops after the 1 and is refused here.
    if (end != last) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // The library reports overflow and underflow alike; strtod rounds
        // both correctly (to infinity, or to a subnormal or zero).
        std::string copy(unsigned_part);
        // strtod needs a terminating NUL, which a view does not promise, hence the copy.
        value = std::strtod(copy.c_str(), nullptr);
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    // The sign goes on last, so "-0" keeps its negative zero.
    return negative ? -value : value;
}

}  // namespace zorv
