// The ICU side of the Unicode table: properties, full case mappings
// (SpecialCasing and the final-sigma context included) and UTS #46.
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/uidna.h>

#include <memory>

#include "builtins/charset_icu.hpp"
#include "lazy_libraries/unicode_library.hpp"

namespace zorv {

namespace {

bool is_white_space(uint32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

bool is_alphabetic(uint32_t cp) { return u_isUAlphabetic(static_cast<UChar32>(cp)); }

bool is_number(uint32_t cp) {
    int8_t type = u_charType(static_cast<UChar32>(cp));
    // The categories Nd, Nl and No together, so Roman numeral characters such as U+2167 and
    // fractions such as U+00BD count, while the ideograph U+4E00, a letter by category, does not.
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_uppercase(uint32_t cp) { return u_isUUppercase(static_cast<UChar32>(cp)); }

// One character in, one out: U+0130 gives a plain i here, where the full mapping below also keeps
// the combining dot.
uint32_t simple_lowercase(uint32_t cp) { return static_cast<uint32_t>(u_tolower(static_cast<UChar32>(cp))); }

// ICU fails here only when memory runs out.
bool append_case_mapped(std::string& out, std::string_view piece, bool upper) {
    // The sink appends, so text already in out stays. The int32_t casts hold because the caller
    // cuts pieces at 2^30 bytes.
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(piece.size()));
    UErrorCode status = U_ZERO_ERROR;
    icu::StringPiece source(piece.data(), static_cast<int32_t>(piece.size()));
    if (upper) {
        icu::CaseMap::utf8ToUpper("", 0, source, sink, nullptr, status);
    } else {
        icu::CaseMap::utf8ToLower("", 0, source, sink, nullptr, status);
    }
    return U_SUCCESS(status);
}

const UIDNA* url_uts46() {
    // Opened once, on the first call, and kept for the life of the process. A failed open is kept
    // too, as a null pointer, so later calls fail without trying again.
    static const UIDNA* idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* made = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return idna;
}

// The URL Standard's settings when not strict: nontransitional, CheckBidi
// and CheckJoiners on (the open flags), STD3 rules, CheckHyphens and
// VerifyDnsLength off. ICU has no switch for the last two and reports them
// anyway, so exactly their error bits are ignored.
Result<std::string, std::string> url_domain_to_ascii(std::string_view domain) {
    const UIDNA* idna = url_uts46();
    if (idna == nullptr) return fail(std::string("international domain names are unavailable"));
    std::string out;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    // The first call has no buffer and only measures. An empty result needs no second call, and
    // out stays empty.
    int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), nullptr, 0,
                                            &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // ICU returns at once when handed a failed status, so the overflow must be cleared before
        // the second call.
        status = U_ZERO_ERROR;
        // The length leaves out the terminating NUL. Filling the buffer exactly gives only a
        // warning, which U_FAILURE does not count.
        out.resize(static_cast<size_t>(length));
        info = UIDNA_INFO_INITIALIZER;
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(), length, &info,
                               &status);
    }
    // With these bits masked, ab--cd passes although it sets the hyphen 3-4 error.
    constexpr uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                 UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                 UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0) {
        return fail(std::string("invalid international domain name"));
    }
    return out;
}

struct IdnaDeleter {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

std::optional<std::string> dns_label_to_ascii(std::string_view label) {
    UErrorCode status = U_ZERO_ERROR;
    // Unlike url_uts46, this opens a fresh instance for each call and leaves the bidi and joiner
    // checks off.
    std::unique_ptr<UIDNA, IdnaDeleter> idna(uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII, &status));
    if (U_FAILURE(status)) return std::nullopt;
    char out[256];
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = uidna_labelToASCII_UTF8(idna.get(), label.data(), static_cast<int32_t>(label.size()), out,
                                             sizeof out, &info, &status);
    // Nothing is masked here, so empty or overlong labels and misplaced hyphens are refused. A
    // result too big for the buffer fails through the status.
    if (U_FAILURE(status) || info.errors != 0 || length <= 0) return std::nullopt;
    return std::string(out, static_cast<size_t>(length));
}

// Entries are matched by position. The first four share one signature, so swapping two of them
// would still compile.
const UnicodeLibrary kUnicodeLibrary{is_white_space,     is_alphabetic,       is_number,          is_uppercase,
                                     simple_lowercase,   append_case_mapped,  url_domain_to_ascii, dns_label_to_ascii,
                                     open_icu_decoder};

}  // namespace
}  // namespace zorv

extern "C" const void* zorv_lazy_unicode() { return &zorv::kUnicodeLibrary; }
