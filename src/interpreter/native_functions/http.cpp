#include "interpreter/native_functions/http.hpp"

namespace zorv {

NativeOutcome call_http_native(NativeContext&, std::string_view, std::span<const Value>) { return native_not_handled(); }

}  // namespace zorv
