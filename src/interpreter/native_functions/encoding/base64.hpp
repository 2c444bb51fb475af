#pragma once
// The encoding family's Base64 and character-set builtins.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// Claims encode_base64, decode_base64, decode_base64_utf8 and decode_charset.
NativeOutcome call_encoding_base64_native(std::string_view name, std::span<const Value> args);

}  // namespace zorv
