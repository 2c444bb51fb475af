#pragma once
// The math builtins: functions of one and two numbers and the bitwise
// operations on integers, answered by the native call entry before the
// family chain.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"
#include "support/result.hpp"

namespace zorv {

// Claims the nineteen math names; declines every other name.
NativeOutcome call_math_native(NativeContext& context, std::string_view name, std::span<const Value> args);
// The same for one name found once: a handler that answers that name alone
// without the switch over names, for callers that keep it; null for a name
// the family does not claim.
NativeHandler math_native_handler(std::string_view name);

// The family's answer for one name as a plain function of the arguments,
// for a call site that resolved the name once: true with the result when
// the arguments are of the common kinds and in the domain, false when the
// call must take the native entry (which also words every refusal). `out`
// may be the first argument itself: it is written last, and only on true.
using PureMathKernel = bool (*)(const Value* args, size_t argc, Value& out);
PureMathKernel pure_math_kernel(std::string_view name);

// An Int (as the nearest double) or a Float, else "{name}() expects numeric
// argument '{param}' , got {debug form}".
Result<double, std::string> read_numeric_argument(std::string_view name, std::string_view param, const Value& arg);

// Only an Int, else "{name}() expects integer argument '{param}' , got {debug form}".
Result<int64_t, std::string> read_integer_argument(std::string_view name, std::string_view param, const Value& arg);

}  // namespace zorv
