#pragma once
// The one rule for masking a secret inside free text. A secret this short
// matches inside ordinary words ("e" in "here"): masking it there garbles
// the text and, by the pattern of the gaps, spells the secret out. So a
// short secret is masked only where it stands as a whole token.
#include <cstddef>
#include <optional>
#include <string_view>

namespace zorv {

// Secrets of at least this many bytes are masked wherever they occur.
inline constexpr size_t kShortestFreeTextSecret = 8;

// Bytes that continue a word: ASCII letters, digits, '_' and every byte of
// a multi-byte character.
inline bool is_word_byte(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '_' || byte >= 0x80;
}

// Whether a secret of `length` bytes found at `start` is masked, given the
// bytes just before and after it (none at either end of the text).
inline bool masks_secret_between(size_t length, std::optional<unsigned char> before,
                                 std::optional<unsigned char> after) {
    if (length >= kShortestFreeTextSecret) return true;
    return !(before && is_word_byte(*before)) && !(after && is_word_byte(*after));
}

// The same judgement for a match wholly inside `text`.
inline bool masks_secret_at(std::string_view text, size_t start, size_t length) {
    std::optional<unsigned char> before, after;
    if (start > 0) before = static_cast<unsigned char>(text[start - 1]);
    if (start + length < text.size()) after = static_cast<unsigned char>(text[start + length]);
    return masks_secret_between(length, before, after);
}

}  // namespace zorv
