#pragma once
// The named character references of HTML: each name without its leading
// '&' (with its ';' when it has one) and the UTF-8 text it stands for. The
// table is generated; see scripts/gen_html_entities.py.
#include <algorithm>
#include <cstddef>
#include <string_view>

namespace zorv {

// The longest name, ';' included, and the longest name without one.
inline constexpr size_t kHtmlEntityNameMax = 32;
inline constexpr size_t kHtmlLegacyEntityNameMax = 6;
// The longest text a name stands for, in bytes.
inline constexpr size_t kHtmlEntityValueMax = 6;

// One row of the table. Both texts sit in arrays inside the row, so the
// table is constant data: no pointer for the loader to relocate at every
// start and nothing to build before main.
struct HtmlEntity {
    char name_bytes[kHtmlEntityNameMax + 1];
    char value_bytes[kHtmlEntityValueMax + 1];

    std::string_view name() const { return name_bytes; }
    std::string_view value() const { return value_bytes; }
};

extern const HtmlEntity kHtmlEntities[];  // sorted by name, byte order
extern const size_t kHtmlEntityCount;

// The text of a reference name, or nullptr when the table has no such name.
inline const HtmlEntity* find_html_entity(std::string_view name) {
    const HtmlEntity* end = kHtmlEntities + kHtmlEntityCount;
    const HtmlEntity* at = std::lower_bound(kHtmlEntities, end, name,
                                            [](const HtmlEntity& e, std::string_view n) { return e.name() < n; });
    return at != end && at->name() == name ? at : nullptr;
}

}  // namespace zorv
