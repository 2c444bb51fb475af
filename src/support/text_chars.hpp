#pragma once
// Stepping through the characters (Unicode scalar values) of texts that are
// valid UTF-8 already, as every Str is. Positions are byte offsets; the
// counting walks skip ASCII eight bytes at a time.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zorv {

// Length of the character whose lead byte is `lead` (1 for a stray byte,
// so a walk always advances).
inline size_t char_length_from_lead(unsigned char lead) noexcept {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// Decodes the character at byte offset i and moves i past it.
inline uint32_t next_char(std::string_view text, size_t& i) noexcept {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    size_t length = char_length_from_lead(lead);
    if (i + length > text.size()) length = text.size() - i;
    uint32_t cp = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += length;
    return cp;
}

// Decodes the character that ends at byte offset end and moves end to its
// first byte.
inline uint32_t previous_char(std::string_view text, size_t& end) noexcept {
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t i = start;
    uint32_t cp = next_char(text, i);
    end = start;
    return cp;
}

inline bool word_is_ascii(const char* p) noexcept {
    uint64_t word;
    std::memcpy(&word, p, 8);
    return (word & 0x8080808080808080ULL) == 0;
}

// Number of characters: the bytes that are not continuation bytes.
inline uint64_t count_chars_in(std::string_view text) noexcept {
    uint64_t continuation = 0;
    size_t i = 0;
    // A continuation byte has bit 7 set and bit 6 clear; shifting the word
    // left by one lines bit 6 of each byte up under its bit 7.
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        // One bit per continuation byte, summed by a multiply: without a
        // popcount instruction in the target, that is the cheaper count.
        uint64_t marks = (word & ~(word << 1) & 0x8080808080808080ULL) >> 7;
        continuation += (marks * 0x0101010101010101ULL) >> 56;
    }
    for (; i < text.size(); ++i) continuation += (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    return text.size() - continuation;
}

// Byte offset after skipping `count` characters, or text.size() when the
// text has fewer.
inline size_t skip_chars(std::string_view text, uint64_t count) noexcept {
    size_t i = 0;
    const size_t n = text.size();
    while (count > 0 && i < n) {
        if (count >= 8 && i + 8 <= n && word_is_ascii(text.data() + i)) {
            i += 8;
            count -= 8;
            continue;
        }
        i += char_length_from_lead(static_cast<unsigned char>(text[i]));
        --count;
    }
    return i < n ? i : n;
}

// The bytes of the character at character position `at`; empty past the end.
inline std::string_view char_at_position(std::string_view text, uint64_t at) noexcept {
    size_t start = skip_chars(text, at);
    if (start >= text.size()) return {};
    size_t length = char_length_from_lead(static_cast<unsigned char>(text[start]));
    return text.substr(start, length);
}

inline bool is_ascii_text(std::string_view text) noexcept {
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        if (!word_is_ascii(text.data() + i)) return false;
    }
    for (; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    }
    return true;
}

}  // namespace zorv
