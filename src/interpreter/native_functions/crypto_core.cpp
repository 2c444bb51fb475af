/*
 * Answers "not handled" to each call, whatever the name or arguments.
 */
#include "interpreter/native_functions/crypto_internal.hpp"

namespace zorv {

NativeOutcome call_crypto_core_native(NativeContext&, std::string_view, std::span<const Value>) {
    return native_not_handled();
}

}  // namespace zorv
