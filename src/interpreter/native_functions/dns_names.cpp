// Query names: the white-space rule, then label by label, with ICU's
// UTS #46 mapping for labels that are not plain ASCII.
#include "interpreter/native_functions/dns_names.hpp"

#include <unicode/uchar.h>
#include <unicode/uidna.h>

#include <memory>

#include "utf8_text.hpp"

namespace zorv {
namespace {

// Checks the text of a query and converts a fully qualified name to the ASCII form used in DNS.
// is_dns_query_text judges the raw text alone, while dns_ascii_name splits at the dots and sends
// only non-ASCII labels through ICU. The two do not call each other, and each has its own size
// limit: one on the text as given, the other on the converted name.
constexpr size_t kMaxQueryBytes = 253;
constexpr size_t kMaxLabelBytes = 63;
constexpr size_t kMaxWireBytes = 255;

struct IdnaDeleter {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::optional<std::string> a_label(std::string_view label) {
    UErrorCode status = U_ZERO_ERROR;
    // Nontransitional processing keeps letters such as ß: "faß" becomes "xn--fa-hia", not "fass".
    std::unique_ptr<UIDNA, IdnaDeleter> idna(uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII, &status));
    if (U_FAILURE(status)) return std::nullopt;
    char out[256];
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = uidna_labelToASCII_UTF8(idna.get(), label.data(), static_cast<int32_t>(label.size()), out,
                                             sizeof out, &info, &status);
    // ICU reports an invalid label in info.errors while status may still be a success, so both are
    // tested. A result too long for the buffer shows up as a failed status.
    if (U_FAILURE(status) || info.errors != 0 || length <= 0) return std::nullopt;
    return std::string(out, static_cast<size_t>(length));
}

}  // namespace

bool is_dns_query_text(std::string_view text) {
    if (text.empty() || text.size() > kMaxQueryBytes) return false;
    for (size_t i = 0; i < text.size();) {
        size_t length = static_cast<unsigned char>(text[i]) < 0x80 ? 1 : utf8_sequence_length(text, i);
        // A zero length gives no character to test; without the one-byte step the loop would never
        // advance.
        if (length == 0) {
            ++i;
            continue;
        }
        if (u_isUWhiteSpace(static_cast<UChar32>(utf8_decode(text, i, length)))) return false;
        i += length;
    }
    return true;
}

std::optional<std::string> dns_ascii_name(std::string_view name) {
    if (name == ".") return std::string(".");
    std::string out;
    // Starts at 1 for the closing root byte; each label adds its length byte, so "a.b." counts 1 +
    // 2 + 2 = 5.
    size_t wire = 1;
    size_t start = 0;
    // The name ends in its one dot, so every label is followed by one.
    for (size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', start)) {
        std::string_view label = name.substr(start, dot - start);
        start = dot + 1;
        if (label.empty()) return std::nullopt;
        std::optional<std::string> ascii = is_ascii(label) ? std::optional(std::string(label)) : a_label(label);
        // Measured after conversion, because the A-label can be longer than the label it came
        // from.
        if (!ascii || ascii->empty() || ascii->size() > kMaxLabelBytes) return std::nullopt;
        wire += ascii->size() + 1;
        out += *ascii;
        out += '.';
    }
    // Text after the last dot fails here: "a.b" leaves start at 2 with a size of 3.
    if (start != name.size() || wire > kMaxWireBytes) return std::nullopt;
    return out;
}

}  // namespace zorv
