#pragma once
// Number texts as the conversion builtins read them: surrounding Unicode
// white space trimmed, then a strict decimal integer or float.
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorv {

// Whether the code point has the Unicode White_Space property.
bool is_unicode_space(uint32_t code_point);

// The text without leading and trailing Unicode white space.
std::string_view trim_unicode_space(std::string_view text);

// An optionally signed ("+" or "-") run of ASCII digits within the signed
// 64-bit range; nothing for any other text (no blanks, separators,
// exponents or base prefixes).
std::optional<int64_t> parse_decimal_int(std::string_view text);

// An optionally signed decimal float (fraction, exponent) or, in any case,
// inf, infinity or nan; magnitudes beyond the double range give infinity.
std::optional<double> parse_decimal_float(std::string_view text);

}  // namespace zorv
