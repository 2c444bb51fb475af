/*
 * Declines each call, whatever its name or arguments, as not handled.
 */
#include "interpreter/native_functions/filesystem_images.hpp"

namespace zorv {

NativeOutcome call_filesystem_images_native(NativeContext&, std::string_view, std::span<const Value>) { return native_not_handled(); }

}  // namespace zorv
