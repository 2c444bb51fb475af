#pragma once
// The core family: type tests, conversions, secrets, formatting, `debug`
// and the assertions.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// Claims the names of this family; declines every other name.
NativeOutcome call_core_native(NativeContext& context, std::string_view name, std::span<const Value> args);

// The parts of the family, one file each; `name` is the canonical name.
// Type names and the `is_` predicates (types.cpp).
const char* core_type_name(const Value& value);
NativeOutcome call_core_type_native(std::string_view name, std::span<const Value> args);
// Conversions, `bytes`, `secret` and `reveal` (conversions.cpp).
NativeOutcome call_core_conversion_native(std::string_view name, std::span<const Value> args);
// The assertions (assertions.cpp).
NativeOutcome call_core_assertion_native(std::string_view name, std::span<const Value> args);

}  // namespace zorv
