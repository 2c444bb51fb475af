#pragma once
// The core family: type tests, conversions, secrets, formatting, `debug` and the assertions.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// Claims the names of this family; declines every other name.
NativeOutcome call_core_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
