#pragma once
// UTF-8 checks shared by the source loader and the text renderers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorv {

// Length (2 to 4) of the valid multi-byte sequence at text[i], else 0.
size_t utf8_sequence_length(std::string_view text, size_t i);

// Whether the whole text is valid UTF-8; fast on ASCII-heavy text.
bool is_valid_utf8(std::string_view text);

// The text with every maximal invalid subsequence replaced by U+FFFD (the
// lossy decoding HTTP bodies and process output get).
std::string lossy_utf8_text(std::string_view bytes);

// Decodes the valid sequence of `length` bytes at text[i].
uint32_t utf8_decode(std::string_view text, size_t i, size_t length);

// Appends the UTF-8 encoding of a code point.
template <typename String>
void utf8_append(String& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace zorv
