#pragma once
// The collection family: arrays, bytes, dictionaries, sets, queues, stacks, `range`, `zip` and the higher-order builtins.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// Claims the names of this family; declines every other name.
NativeOutcome call_collection_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
