/*
 * Claims no name, so the family chain's last handler always declines.
 */
#include "interpreter/native_functions/net.hpp"

namespace zorv {

NativeOutcome call_net_native(NativeContext&, std::string_view, std::span<const Value>) { return native_not_handled(); }

}  // namespace zorv
