#pragma once
// Plain-path files: reads, writes, listings, copies, renames, removals, publication and the async variants.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// Claims this arm's names of the filesystem family; declines every other name.
NativeOutcome call_filesystem_plain_native(NativeContext& context, std::string_view name, std::span<const Value> args);

// The arm's two other parts, each declining the names it does not own: the
// path and working-directory natives, and the async file variants.
NativeOutcome call_plain_path_native(std::string_view name, std::span<const Value> args);
NativeOutcome call_plain_async_native(std::string_view name, std::span<const Value> args);

}  // namespace zorv
