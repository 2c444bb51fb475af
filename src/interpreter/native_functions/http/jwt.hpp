#pragma once
// The token arms of the HTTP family: jwt_encode, jwt_decode, jwt_verify.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// Claims the three token names; declines every other name.
NativeOutcome call_http_jwt_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
