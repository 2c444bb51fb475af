// Not built yet: the names end as unknown natives.
#include "interpreter/native_functions/async_natives.hpp"

namespace zorv {

NativeOutcome call_promise_all_native(NativeContext&, std::span<const Value>) { return native_not_handled(); }

}  // namespace zorv
