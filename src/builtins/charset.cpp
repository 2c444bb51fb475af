// Label lookup and whole-input decoding for `decode_charset`.
#include "builtins/charset.hpp"

#include <array>

#include "support/ascii_case.hpp"
#include "builtins/charset_table.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

// Applied after trimming, so surrounding white space does not count towards it.
constexpr size_t kMaxLabelBytes = 64;

struct OwnLabel {
    std::string_view label;
    std::string_view name;
    CharsetKind kind;
};

// These win over the standard, which reads all of them as windows-1252.
constexpr std::array<OwnLabel, 8> kOwnLabels = {{
    {"utf8", "utf-8", CharsetKind::Utf8},
    {"utf-8", "utf-8", CharsetKind::Utf8},
    {"ascii", "us-ascii", CharsetKind::UsAscii},
    {"us-ascii", "us-ascii", CharsetKind::UsAscii},
    {"latin1", "iso-8859-1", CharsetKind::Latin1},
    {"latin-1", "iso-8859-1", CharsetKind::Latin1},
    {"iso-8859-1", "iso-8859-1", CharsetKind::Latin1},
    {"iso_8859-1", "iso-8859-1", CharsetKind::Latin1},
}};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Capitals are absent because the label has been lowered before this test.
bool is_label_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

std::string normalized_label(std::string_view label) {
    while (!label.empty() && is_space(label.front())) label.remove_prefix(1);
    while (!label.empty() && is_space(label.back())) label.remove_suffix(1);
    return ascii_lower_text(label);
}

const std::string kInvalidInput = "decode_charset input is invalid for the selected charset";

// Each branch yields UTF-8 text or one shared error, with no replacement characters put in by the
// branches for UTF-8, ASCII and Latin-1.
Result<std::string, std::string> decode_by_kind(std::span<const uint8_t> input, const CharsetChoice& choice) {
    std::string_view bytes(reinterpret_cast<const char*>(input.data()), input.size());
    std::string out;
    switch (choice.kind) {
        case CharsetKind::Utf8:
            // Valid input is returned byte for byte, so a leading byte order mark stays in the
            // text.
            if (!is_valid_utf8(bytes)) return fail(kInvalidInput);
            return std::string(bytes);
        case CharsetKind::UsAscii:
            for (uint8_t byte : input) {
                if (byte >= 0x80) return fail(kInvalidInput);
            }
            return std::string(bytes);
        case CharsetKind::Latin1:
            out.reserve(input.size());
            // A Latin-1 byte is its own code point, so no input can fail. Bytes from 0x80 up take
            // two bytes in UTF-8: 0xE9 becomes 0xC3 0xA9. The output can thus reach twice the
            // reserved size.
            for (uint8_t byte : input) utf8_append(out, byte);
            return out;
        case CharsetKind::Whatwg: {
            auto decoder = WhatwgDecoder::open(choice.name);
            if (!decoder) return fail(std::string("decode_charset label is unsupported"));
            out.reserve(input.size());
            if (!decoder->decode(input, true, out)) return fail(kInvalidInput);
            return out;
        }
    }
    // Every listed kind returns above; this line answers for a value outside the enumeration.
    return fail(kInvalidInput);
}

}  // namespace

// Tells two faults apart: a label that is empty, too long or has a forbidden character is invalid,
// while a well-formed one without a usable decoder is unsupported. " UTF-8 " becomes "utf-8" and
// matches the own table, which must be searched first to win over the standard.
Result<CharsetChoice, std::string> charset_label_lookup(std::string_view label) {
    std::string key = normalized_label(label);
    if (key.empty() || key.size() > kMaxLabelBytes) return fail(std::string("decode_charset label is invalid"));
    for (char c : key) {
        if (!is_label_char(c)) return fail(std::string("decode_charset label is invalid"));
    }
    for (const OwnLabel& own : kOwnLabels) {
        if (own.label == key) return CharsetChoice{std::string(own.name), own.kind};
    }
    const WhatwgEncoding* encoding = whatwg_encoding_for_label(key);
    // In the WHATWG standard "replacement" stands for encodings that must not be decoded, so it is
    // refused like an unknown label.
    if (encoding == nullptr || encoding->name == "replacement") {
        return fail(std::string("decode_charset label is unsupported"));
    }
    return CharsetChoice{std::string(encoding->name), CharsetKind::Whatwg};
}

Result<std::string, std::string> decode_charset_value(std::span<const uint8_t> input, std::string_view label,
                                                      int64_t max_output) {
    // The test for values below 1 comes first, so the cast to unsigned sees only positive numbers.
    if (max_output < 1 || static_cast<uint64_t>(max_output) > kCharsetMaxBytes) {
        return fail(std::string("decode_charset maximum output bytes must be between 1 and 67108864"));
    }
    if (input.size() > kCharsetMaxBytes) return fail(std::string("decode_charset input exceeds 67108864 bytes"));
    auto choice = charset_label_lookup(label);
    if (!choice) return fail(std::move(choice).error());
    auto text = decode_by_kind(input, *choice);
    if (!text) return text;
    // The limit counts UTF-8 bytes after decoding, not input bytes or characters: three Latin-1
    // bytes of 0xE9 give 6 and fail a limit of 5. Text over the limit is refused, not cut short.
    if (text->size() > static_cast<uint64_t>(max_output)) {
        return fail(std::string("decode_charset output exceeds configured limit"));
    }
    return text;
}

}  // namespace zorv
