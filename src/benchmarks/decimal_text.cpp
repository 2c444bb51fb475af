// printf rounds the digits; only the non-finite spellings are our own,
// since printf would write "nan".
#include "benchmarks/decimal_text.hpp"

#include <cmath>
#include <cstdio>

namespace zorv {

namespace {

std::string formatted(double value, int digits, bool plus) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? (plus ? "+inf" : "inf") : "-inf";
    // 308 integer digits, a sign, a point and the decimals.
    char buffer[400];
    int length = std::snprintf(buffer, sizeof buffer, plus ? "%+.*f" : "%.*f", digits, value);
    if (length < 0) return {};
    return std::string(buffer, static_cast<size_t>(length) < sizeof buffer ? length : sizeof buffer - 1);
}

}  // namespace

std::string fixed_decimals(double value, int digits) { return formatted(value, digits, false); }

std::string signed_fixed_decimals(double value, int digits) { return formatted(value, digits, true); }

}  // namespace zorv
