/*
 * Offers each name to the core half first; the stream half sees it only when the core outcome
 * tests false.
 */
#include "interpreter/native_functions/crypto/crypto.hpp"

#include "interpreter/native_functions/crypto/internal.hpp"

namespace zorv {

NativeOutcome call_crypto_native(NativeContext& context, std::string_view name, std::span<const Value> args) {
    if (NativeOutcome outcome = call_crypto_core_native(context, name, args)) return outcome;
    return call_crypto_stream_native(context, name, args);
}

}  // namespace zorv
