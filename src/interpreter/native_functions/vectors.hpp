#pragma once
// The vector family: dot products, norms, cosine similarity and top-k
// cosine search over script arrays of numbers.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// Claims the names of this family; declines every other name.
NativeOutcome call_vector_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
