#pragma once
// The platform family: file locks, ownership tests, process replacement and
// atomic symbolic-link replacement on a shared POSIX host.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// Claims the names of this family; declines every other name.
NativeOutcome call_platform_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
