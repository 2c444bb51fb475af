#pragma once
// The TLS family: client connections, acceptors, upgrades and stream I/O.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// Claims the names of this family; declines every other name.
NativeOutcome call_tls_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
