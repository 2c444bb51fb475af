#pragma once
// JSON Schema validation of values against a closed dialect.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

NativeOutcome call_schema_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
