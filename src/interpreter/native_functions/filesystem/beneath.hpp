#pragma once
// Files beneath a root: rooted reads, digests, durable writes, copies and bounded listings.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// Claims this arm's names of the filesystem family; declines every other name.
NativeOutcome call_filesystem_beneath_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
