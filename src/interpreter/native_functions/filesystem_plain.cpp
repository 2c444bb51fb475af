/*
 * Answers not handled to every call, without reading name or arguments.
 */
#include "interpreter/native_functions/filesystem_plain.hpp"

namespace zorv {

NativeOutcome call_filesystem_plain_native(NativeContext&, std::string_view, std::span<const Value>) { return native_not_handled(); }

}  // namespace zorv
