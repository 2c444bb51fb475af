/*
 * Declines each name it is given, whatever the arguments.
 */
#include "interpreter/native_functions/tls.hpp"

namespace zorv {

NativeOutcome call_tls_native(NativeContext&, std::string_view, std::span<const Value>) { return native_not_handled(); }

}  // namespace zorv
