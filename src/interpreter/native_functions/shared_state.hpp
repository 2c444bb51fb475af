#pragma once
// The shared-state family: the process-wide key-value store of scripts and `channel`.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// Claims the names of this family; declines every other name.
NativeOutcome call_shared_state_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
