/*
 * Declines every call with native_not_handled, whatever the name or arguments.
 */
#include "interpreter/native_functions/strings.hpp"

namespace zorv {

NativeOutcome call_string_native(NativeContext&, std::string_view, std::span<const Value>) { return native_not_handled(); }

}  // namespace zorv
