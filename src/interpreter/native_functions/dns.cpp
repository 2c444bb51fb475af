#include "interpreter/native_functions/dns.hpp"

namespace zorv {

NativeOutcome call_dns_native(NativeContext&, std::string_view, std::span<const Value>) { return native_not_handled(); }

}  // namespace zorv
