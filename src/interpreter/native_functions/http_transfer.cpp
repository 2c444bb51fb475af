// Placeholder: this group's arms are not built yet, so it claims nothing.
#include "interpreter/native_functions/http_arms.hpp"

namespace zorv {

NativeOutcome call_http_transfer_arms(NativeContext&, std::string_view, std::span<const Value>) {
    return native_not_handled();
}

}  // namespace zorv
