/*
 * Declines every name it is given, without reading the arguments.
 */
#include "interpreter/native_functions/system.hpp"

namespace zorv {

NativeOutcome call_system_native(NativeContext&, std::string_view, std::span<const Value>) { return native_not_handled(); }

}  // namespace zorv
