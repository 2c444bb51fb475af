// Query names: the white-space rule, then label by label, with ICU's
// UTS #46 mapping (in the unicode library) for labels that are not plain
// ASCII.
#include "interpreter/native_functions/dns/names.hpp"

#include "builtins/unicode_props.hpp"
#include "lazy_libraries/unicode_library.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

constexpr size_t kMaxQueryBytes = 253;
constexpr size_t kMaxLabelBytes = 63;
constexpr size_t kMaxWireBytes = 255;

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::optional<std::string> a_label(std::string_view label) {
    auto library = unicode_library();
    if (!library) return std::nullopt;
    return (*library)->dns_label_to_ascii(label);
}

}  // namespace

bool is_dns_query_text(std::string_view text) {
    if (text.empty() || text.size() > kMaxQueryBytes) return false;
    for (size_t i = 0; i < text.size();) {
        size_t length = static_cast<unsigned char>(text[i]) < 0x80 ? 1 : utf8_sequence_length(text, i);
        if (length == 0) {
            ++i;
            continue;
        }
        if (is_unicode_white_space(utf8_decode(text, i, length))) return false;
        i += length;
    }
    return true;
}

std::optional<std::string> dns_ascii_name(std::string_view name) {
    if (name == ".") return std::string(".");
    std::string out;
    size_t wire = 1;
    size_t start = 0;
    // The name ends in its one dot, so every label is followed by one.
    for (size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', start)) {
        std::string_view label = name.substr(start, dot - start);
        start = dot + 1;
        if (label.empty()) return std::nullopt;
        std::optional<std::string> ascii = is_ascii(label) ? std::optional(std::string(label)) : a_label(label);
        if (!ascii || ascii->empty() || ascii->size() > kMaxLabelBytes) return std::nullopt;
        wire += ascii->size() + 1;
        out += *ascii;
        out += '.';
    }
    if (start != name.size() || wire > kMaxWireBytes) return std::nullopt;
    return out;
}

}  // namespace zorv
