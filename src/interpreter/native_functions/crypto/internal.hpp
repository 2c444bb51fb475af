#pragma once
// The crypto family's two halves: digests, keys and tokens; stream AEAD
// files and text-range decoding.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

NativeOutcome call_crypto_core_native(NativeContext& context, std::string_view name, std::span<const Value> args);
NativeOutcome call_crypto_stream_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
