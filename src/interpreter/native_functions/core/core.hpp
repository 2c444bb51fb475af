#pragma once
// The core family: type tests, conversions, secrets, formatting, `debug`
// and the assertions.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// Claims the names of this family; declines every other name.
NativeOutcome call_core_native(NativeContext& context, std::string_view name, std::span<const Value> args);
// The same for one name found once: a handler that answers that name alone,
// for callers that keep it; only the type tests and conversions have one.
NativeHandler core_native_handler(std::string_view name);

// The parts of the family, one file each; `name` is the canonical name.
// Type names and the `is_` predicates (types.cpp).
const char* core_type_name(const Value& value);
NativeOutcome call_core_type_native(std::string_view name, std::span<const Value> args);
// Conversions, `bytes`, `secret` and `reveal` (conversions.cpp).
NativeOutcome call_core_conversion_native(std::string_view name, std::span<const Value> args);
// The handler of `to_int`, `to_float`, `to_string` or `to_bool` alone.
NativeHandler core_conversion_handler(std::string_view name);
// The assertions (assertions.cpp).
NativeOutcome call_core_assertion_native(std::string_view name, std::span<const Value> args);

}  // namespace zorv
