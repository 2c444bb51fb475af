#pragma once
// The math builtins: functions of one and two numbers and the bitwise operations on integers.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// Claims the names of this family; declines every other name.
NativeOutcome call_math_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
