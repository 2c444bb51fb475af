#pragma once
// The string family: text functions and regular expressions.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// Claims the names of this family; declines every other name.
NativeOutcome call_string_native(NativeContext& context, std::string_view name, std::span<const Value> args);
// The same for one name found once: a handler that answers that name alone
// (and declines the kinds another family owns, as the family does), for
// callers that keep it; null for the page builders and foreign names.
NativeHandler string_native_handler(std::string_view name);

}  // namespace zorv
