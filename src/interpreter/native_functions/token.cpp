// Placeholder: the token estimates are not built yet, so nothing is claimed.
#include "interpreter/native_functions/token.hpp"

namespace zorv {

NativeOutcome call_token_native(NativeContext&, std::string_view, std::span<const Value>) {
    return native_not_handled();
}

}  // namespace zorv
