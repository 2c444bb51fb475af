// ICU answers the properties and the full case mappings (SpecialCasing and
// the final-sigma context included); ASCII takes a short path first.
#include "builtins/unicode_props.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <cstring>
#include <new>


#include "text_chars.hpp"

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
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(piece.size()));
    UErrorCode status = U_ZERO_ERROR;
    icu::StringPiece source(piece.data(), static_cast<int32_t>(piece.size()));
    if (direction == CaseDirection::Upper) {
        icu::CaseMap::utf8ToUpper("", 0, source, sink, nullptr, status);
    } else {
        icu::CaseMap::utf8ToLower("", 0, source, sink, nullptr, status);
    }
    if (U_FAILURE(status)) throw std::bad_alloc();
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
    return u_isUWhiteSpace(static_cast<UChar32>(cp));
}

bool is_unicode_alphanumeric(uint32_t cp) noexcept {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
    UChar32 c = static_cast<UChar32>(cp);
    if (u_isUAlphabetic(c)) return true;
    int8_t type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_unicode_alphabetic(uint32_t cp) noexcept {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    return u_isUAlphabetic(static_cast<UChar32>(cp));
}

bool is_unicode_numeric(uint32_t cp) noexcept {
    if (cp < 0x80) return cp >= '0' && cp <= '9';
    int8_t type = u_charType(static_cast<UChar32>(cp));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_unicode_uppercase(uint32_t cp) noexcept {
    if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
    return u_isUUppercase(static_cast<UChar32>(cp));
}

uint32_t simple_lowercase(uint32_t cp) noexcept {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    return static_cast<uint32_t>(u_tolower(static_cast<UChar32>(cp)));
}

void append_full_uppercase(std::string& out, std::string_view text) {
    append_case_mapped(out, text, CaseDirection::Upper);
}

void append_full_lowercase(std::string& out, std::string_view text) {
    append_case_mapped(out, text, CaseDirection::Lower);
}

}  // namespace zorv
