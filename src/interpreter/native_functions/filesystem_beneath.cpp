/*
 * Claims no native name; every call is answered as not handled.
 */
#include "interpreter/native_functions/filesystem_beneath.hpp"

namespace zorv {

NativeOutcome call_filesystem_beneath_native(NativeContext&, std::string_view, std::span<const Value>) { return native_not_handled(); }

}  // namespace zorv
