// Not built yet: the names end as unknown natives.
#include "interpreter/native_functions/async_natives.hpp"

namespace zorv {

NativeOutcome call_async_file_native(NativeContext&, AsyncNative, std::span<const Value>) { return native_not_handled(); }

}  // namespace zorv
