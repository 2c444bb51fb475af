// ICU answers the properties and the full case mappings (SpecialCasing and
// the final-sigma context included); ASCII takes a short path first.
#include "unicode_props.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>


#include "text_chars.hpp"

namespace zorv {

namespace {

// ICU measures texts in int32_t; larger texts are mapped in pieces cut at
// character boundaries.
constexpr size_t kMaxCaseMapPiece = size_t{1} << 30;

enum class CaseDirection { Upper, Lower };

// Appends first and rewrites in place afterwards: the pointer is taken after the append because
// growing the string may move its buffer. The caller has checked that the text is ASCII, where the
// cases lie 32 apart, so 'a' (97) becomes 'A' (65).
void append_ascii_mapped(std::string& out, std::string_view text, CaseDirection direction) {
    size_t start = out.size();
    out.append(text);
    char* p = out.data() + start;
    if (direction == CaseDirection::Upper) {
        for (size_t i = 0; i < text.size(); ++i) p[i] = (p[i] >= 'a' && p[i] <= 'z') ? static_cast<char>(p[i] - 32) : p[i];
    } else {
        for (size_t i = 0; i < text.size(); ++i) p[i] = (p[i] >= 'A' && p[i] <= 'Z') ? static_cast<char>(p[i] + 32) : p[i];
    }
}

// One ICU call on a piece; a failure (out of memory) keeps the piece as is.
void append_icu_mapped(std::string& out, std::string_view piece, CaseDirection direction) {
    // The sink writes straight into the output, so a failing call may leave part of its result
    // there. This length lets the failure branch cut that part off before the unmapped piece goes
    // in.
    size_t before = out.size();
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(piece.size()));
    UErrorCode status = U_ZERO_ERROR;
    icu::StringPiece source(piece.data(), static_cast<int32_t>(piece.size()));
    if (direction == CaseDirection::Upper) {
        icu::CaseMap::utf8ToUpper("", 0, source, sink, nullptr, status);
    } else {
        icu::CaseMap::utf8ToLower("", 0, source, sink, nullptr, status);
    }
    if (U_FAILURE(status)) {
        out.resize(before);
        out.append(piece);
    }
}

// The pieces are mapped in order and appended one after another. The size casts in
// append_icu_mapped rely on the cut here, which keeps a piece within int32_t.
void append_case_mapped(std::string& out, std::string_view text, CaseDirection direction) {
    if (is_ascii_text(text)) {
        append_ascii_mapped(out, text, direction);
        return;
    }
    out.reserve(out.size() + text.size());
    while (text.size() > kMaxCaseMapPiece) {
        // The byte at the cut would open the next piece, so the cut steps back while that byte is
        // a UTF-8 continuation byte. With a two-byte character at offsets 2^30 - 1 and 2^30, the
        // cut moves to 2^30 - 1 and the character goes whole into the next piece.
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
    // Letters are settled by the Alphabetic property, and what remains counts when its category is
    // one of the three number categories. U+00BD (one half) is not alphabetic but is an "other
    // number", so it is accepted.
    if (u_isUAlphabetic(c)) return true;
    int8_t type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_unicode_uppercase(uint32_t cp) noexcept {
    if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
    // The Uppercase property is wider than the uppercase letter category: the Roman numeral U+2160
    // is a number by category and still answers true.
    return u_isUUppercase(static_cast<UChar32>(cp));
}

// One code point in, one out, so mappings that need several are not expressed here. U+0130 gives a
// plain 'i', while append_full_lowercase adds the combining dot U+0307.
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
