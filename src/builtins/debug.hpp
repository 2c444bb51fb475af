#pragma once
// The debugging text of the `debug` builtin: every kind named, with the
// contents of collections and the state of promises and tasks shown. It
// differs from the display text of printing and from the variant-named
// form of argument messages.
#include <string>

#include "interpreter/value.hpp"

namespace zorv {

// Never fails: values nested deeper than kMaxValueNesting show "..." at
// the cut instead of recursing further.
std::string format_value_debug(const Value& value);
void append_value_debug(std::string& out, const Value& value);

}  // namespace zorv
