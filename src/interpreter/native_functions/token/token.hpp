#pragma once
// The token family: ai_count_tokens and ai_fit_context, estimates without
// asking a provider.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// Claims the names of this family; declines every other name.
NativeOutcome call_token_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
