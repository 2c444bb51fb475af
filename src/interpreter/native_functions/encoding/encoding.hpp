#pragma once
// The encoding family: JSON, TOML, YAML, CSV, URI-component, Base64 and
// character-set conversion.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// Claims the names of this family; declines every other name.
NativeOutcome call_encoding_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
