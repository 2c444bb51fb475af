#include "interpreter/native_functions/math.hpp"

namespace zorv {

NativeOutcome call_math_native(NativeContext&, std::string_view, std::span<const Value>) { return native_not_handled(); }

}  // namespace zorv
