#pragma once
// Numbers in the benchmark reports: a fixed count of decimals, with NaN and
// the infinities spelled "NaN", "inf" and "-inf" as the value display does.
#include <string>

namespace zorv {

// "%.Nf": fixed_decimals(2.5, 3) is "2.500".
std::string fixed_decimals(double value, int digits);
// The same with the sign always written: "+0.000", "-2.000", "+inf".
std::string signed_fixed_decimals(double value, int digits);

}  // namespace zorv
