/*
 * Declines each name it is offered, without looking at the arguments.
 */
#include "interpreter/native_functions/encoding.hpp"

namespace zorv {

NativeOutcome call_encoding_native(NativeContext&, std::string_view, std::span<const Value>) { return native_not_handled(); }

}  // namespace zorv
