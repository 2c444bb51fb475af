#include "interpreter/native_functions/collections.hpp"

namespace zorv {

NativeOutcome call_collection_native(NativeContext&, std::string_view, std::span<const Value>) { return native_not_handled(); }

}  // namespace zorv
