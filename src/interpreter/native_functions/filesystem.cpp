#include "interpreter/native_functions/filesystem.hpp"

namespace zorv {

NativeOutcome call_filesystem_native(NativeContext&, std::string_view, std::span<const Value>) { return native_not_handled(); }

}  // namespace zorv
