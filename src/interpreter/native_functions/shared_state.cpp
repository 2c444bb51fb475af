#include "interpreter/native_functions/shared_state.hpp"

namespace zorv {

NativeOutcome call_shared_state_native(NativeContext&, std::string_view, std::span<const Value>) { return native_not_handled(); }

}  // namespace zorv
