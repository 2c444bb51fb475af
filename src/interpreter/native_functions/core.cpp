/*
 * Declines every native name it is offered, whatever the arguments.
 */
#include "interpreter/native_functions/core.hpp"

namespace zorv {

NativeOutcome call_core_native(NativeContext&, std::string_view, std::span<const Value>) { return native_not_handled(); }

}  // namespace zorv
