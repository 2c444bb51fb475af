// ASCII takes a short path here; past it ICU (the unicode library,
// opened on first use) answers the properties and the full case mappings.
#include "builtins/unicode_props.hpp"

#include <cstring>
#include <new>

#include "lazy_libraries/unicode_library.hpp"
#include "support/text_chars.hpp"

namespace zorv {

namespace {

// ICU measures texts in int32_t; larger texts are mapped in pieces cut at
// character boundaries.
constexpr size_t kMaxCaseMapPiece = size_t{1} << 30;

enum class CaseDirection { Upper, Lower };

// Flips the case bit of the ASCII letters between `first` and `last` in
// eight bytes at once; every byte is below 0x80, so no sum carries over.
uint64_t flip_ascii_range(uint64_t word, char first, char last) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    uint64_t from_first = word + kOnes * static_cast<uint64_t>(0x80 - first);
    uint64_t past_last = word + kOnes * static_cast<uint64_t>(0x80 - last - 1);
    uint64_t in_range = (from_first & ~past_last) & (kOnes * 0x80);
    return word ^ (in_range >> 2);
}

void append_ascii_mapped(std::string& out, std::string_view text, CaseDirection direction) {
    char first = direction == CaseDirection::Upper ? 'a' : 'A';
    char last = direction == CaseDirection::Upper ? 'z' : 'Z';
    size_t start = out.size();
    out.append(text);
    char* p = out.data() + start;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        word = flip_ascii_range(word, first, last);
        std::memcpy(p + i, &word, 8);
    }
    for (; i < text.size(); ++i) {
        if (p[i] >= first && p[i] <= last) p[i] = static_cast<char>(p[i] ^ 0x20);
    }
}

// One ICU call on a piece. ICU fails only when memory runs out, which is
// reported the way the standard library reports it.
void append_icu_mapped(std::string& out, std::string_view piece, CaseDirection direction) {
    if (!required_unicode_library().append_case_mapped(out, piece, direction == CaseDirection::Upper)) {
        throw std::bad_alloc();
    }
}

void append_case_mapped(std::string& out, std::string_view text, CaseDirection direction) {
    if (is_ascii_text(text)) {
        append_ascii_mapped(out, text, direction);
        return;
    }
    out.reserve(out.size() + text.size());
    while (text.size() > kMaxCaseMapPiece) {
        size_t cut = kMaxCaseMapPiece;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        append_icu_mapped(out, text.substr(0, cut), direction);
        text.remove_prefix(cut);
    }
    append_icu_mapped(out, text, direction);
}

}  // namespace

bool is_unicode_white_space(uint32_t cp) noexcept {
    if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
    return required_unicode_library().is_white_space(cp);
}

bool is_unicode_alphanumeric(uint32_t cp) noexcept {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
    const UnicodeLibrary& icu = required_unicode_library();
    return icu.is_alphabetic(cp) || icu.is_number(cp);
}

bool is_unicode_alphabetic(uint32_t cp) noexcept {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    return required_unicode_library().is_alphabetic(cp);
}

bool is_unicode_numeric(uint32_t cp) noexcept {
    if (cp < 0x80) return cp >= '0' && cp <= '9';
    return required_unicode_library().is_number(cp);
}

bool is_unicode_uppercase(uint32_t cp) noexcept {
    if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
    return required_unicode_library().is_uppercase(cp);
}

uint32_t simple_lowercase(uint32_t cp) noexcept {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    return required_unicode_library().simple_lowercase(cp);
}

void append_full_uppercase(std::string& out, std::string_view text) {
    append_case_mapped(out, text, CaseDirection::Upper);
}

void append_full_lowercase(std::string& out, std::string_view text) {
    append_case_mapped(out, text, CaseDirection::Lower);
}

}  // namespace zorv
