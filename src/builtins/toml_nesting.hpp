#pragma once
// A cheap pre-check of TOML text for nesting the parser could not survive.
#include <cstddef>
#include <string_view>

namespace zorv {

// A bound above `limit` on the nesting of the document, found at the first
// point where it goes past `limit`; 0 when the whole text stays within it.
size_t toml_nesting_bound(std::string_view text, size_t limit);

}  // namespace zorv
