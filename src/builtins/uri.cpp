// Percent-escaping of URI components (the unreserved set of RFC 3986 kept).
#include <array>

#include "support/ascii_digits.hpp"
#include "builtins/csv_uri.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

// Filled at compile time and indexed by byte value. Bytes from 0x80 up stay false, so every byte
// of a multi-byte character is escaped.
constexpr auto kUnreserved = [] {
    std::array<bool, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
    for (int c = '0'; c <= '9'; ++c) table[c] = true;
    table['-'] = table['.'] = table['_'] = table['~'] = true;
    return table;
}();

}  // namespace

std::string encode_uri_component_value(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, a byte such as 0xC3 would be a negative index without this cast.
        unsigned char byte = static_cast<unsigned char>(c);
        if (kUnreserved[byte]) {
            out.push_back(c);
        } else {
            // High half first: a space, 0x20, becomes %20.
            char escaped[3] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
            out.append(escaped, 3);
        }
    }
    return out;
}

Result<std::string, std::string> decode_uri_component_value(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        // For "%4" at i = 0, 2 >= 2 refuses; for "%41", 2 >= 3 is false and decoding goes on.
        if (i + 2 >= text.size()) {  // fewer than two bytes follow
            return fail(std::string("decode_uri_component contains an incomplete percent escape"));
        }
        int high = hex_digit_value(text[i + 1]);
        int low = hex_digit_value(text[i + 2]);
        if (high < 0 || low < 0) return fail(std::string("decode_uri_component contains an invalid percent escape"));
        out.push_back(static_cast<char>(high * 16 + low));
        // The decoded byte is not scanned again, so "%2541" gives "%41", not "A".
        i += 3;
    }
    // Checked on the whole result, since one character may span several escapes, as in %C3%A9.
    if (!is_valid_utf8(out)) return fail(std::string("decode_uri_component result is not valid UTF-8"));
    return out;
}

}  // namespace zorv
