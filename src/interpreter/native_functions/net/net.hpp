#pragma once
// The net family: IP classification, TCP streams and listeners, UDP sockets.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// Claims the names of this family; declines every other name.
NativeOutcome call_net_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
