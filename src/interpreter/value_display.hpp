#pragma once
// The display text of values: what printing, string conversion and
// interpolation show a user.
#include <string>

#include "interpreter/value.hpp"
#include "result.hpp"

namespace zorv {

// The text a user sees for a value. Fails only when the value nests deeper
// than kMaxValueNesting.
Result<std::string, std::string> value_to_display_string(const Value& value);

// Shortest digits that read back to the same double, in positional notation
// without exponent and without a trailing ".0": 3.0 gives 3, 1e-7 gives
// 0.0000001, -0.0 gives -0; NaN, inf and -inf.
void append_display_float(std::string& out, double value);
std::string display_float(double value);

}  // namespace zorv
