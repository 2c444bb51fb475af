#pragma once
// PDF documents rendered from a checked subset of HTML.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

NativeOutcome call_pdf_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
