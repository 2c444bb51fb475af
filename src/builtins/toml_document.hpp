#pragma once
// Reading a TOML document from text: the one place that turns the parser's
// exceptions into a failure value and keeps a deep nest from its stack.
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "support/result.hpp"

namespace zorv {

// The root table, or the parser's description with the place it points at.
Result<toml::table, std::string> parse_toml_document(std::string_view text);

}  // namespace zorv
