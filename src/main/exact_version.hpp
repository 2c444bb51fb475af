#pragma once
// The exact-version rule of the self-upgrade: one stable release named as
// MAJOR.MINOR.PATCH, with an optional leading lower-case "v".
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

// The version written out again as MAJOR.MINOR.PATCH, or the refusal text.
Result<std::string, std::string> parse_exact_stable_version(std::string_view text);

}  // namespace zorv
