#pragma once
// The bounded XML parser behind parse_xml_bounded.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

NativeOutcome call_xml_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
