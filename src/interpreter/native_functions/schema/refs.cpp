// Local references: JSON pointers into the schema itself. There is no
// base URI, no percent-decoding and no plain-name fragment.
#include "interpreter/native_functions/schema/dialect.hpp"

namespace zorv {
namespace {

// "~1" becomes "/", then "~0" becomes "~".
std::string unescape_segment(std::string_view segment) {
    // Two passes in this order keep an escaped tilde apart from an escaped slash: "~01" has no
    // "~1" to replace here and becomes "~1" below. The other way round it would end as "/".
    std::string slashes;
    slashes.reserve(segment.size());
    for (size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] == '~' && i + 1 < segment.size() && segment[i + 1] == '1') {
            slashes += '/';
            ++i;
        } else {
            slashes += segment[i];
        }
    }
    std::string out;
    out.reserve(slashes.size());
    for (size_t i = 0; i < slashes.size(); ++i) {
        if (slashes[i] == '~' && i + 1 < slashes.size() && slashes[i + 1] == '0') {
            out += '~';
            ++i;
        } else {
            out += slashes[i];
        }
    }
    return out;
}

const Value* step_into(const Value& current, std::string_view segment) {
    // Array steps need a canonical index, so "01" finds nothing. A scalar has no children and
    // gives null through schema_dict_get.
    if (current.is(ValueTag::Array)) {
        std::optional<size_t> index = canonical_index(segment);
        const auto& items = current.items();
        return index && *index < items.size() ? &items[*index] : nullptr;
    }
    return schema_dict_get(current, segment);
}

}  // namespace

const Value* resolve_local_ref(const Value& root, std::string_view text) {
    if (text == "#") return &root;
    if (text.substr(0, 2) != "#/") return nullptr;
    std::string_view rest = text.substr(2);
    const Value* current = &root;
    // The text is split before it is unescaped, so "#/$defs/a~1b" steps into "$defs" and then the
    // key "a/b". "#/" steps once, with an empty key. A failed step makes current null and ends the
    // loop.
    while (current) {
        size_t slash = rest.find('/');
        current = step_into(*current, unescape_segment(rest.substr(0, slash)));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return current;
}

}  // namespace zorv
