// The math builtins compiled code calls with a Float's bits rather than
// computing them itself: the library functions the natives call, so each
// result is bit for bit the VM's.
#include <bit>
#include <cmath>

#include "jit/helpers.hpp"

extern "C" {

int64_t jit_math_sin(int64_t bits) { return std::bit_cast<int64_t>(std::sin(std::bit_cast<double>(bits))); }

int64_t jit_math_cos(int64_t bits) { return std::bit_cast<int64_t>(std::cos(std::bit_cast<double>(bits))); }

}  // extern "C"
