#pragma once
// The system family: input, environment, clocks and dates, random values, script arguments, exit and the key-value store.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// Claims the names of this family; declines every other name.
NativeOutcome call_system_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
