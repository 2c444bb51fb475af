#pragma once
// The crypto family: digests, HMAC, AES, RSA, passwords, tokens, stream AEAD files and text-range decoding.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// Claims the names of this family; declines every other name.
NativeOutcome call_crypto_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
