#pragma once
// Int `/` and `%` by a divisor proved a power of two before the loop runs:
// shifts and a mask instead of the hardware divide, whose latency is
// several times theirs. The quotient rounds toward zero and the remainder
// keeps the dividend's sign, as the divide's do. A divisor known only when
// it is met keeps the divide: testing it every time costs more than the
// shifts save.
#include <cstdint>

namespace zorv {

// A divisor of one bit set, 1 up to 2^62.
[[gnu::always_inline]] inline bool is_power_of_two(int64_t b) { return b > 0 && (b & (b - 1)) == 0; }

// A negative dividend is raised by b - 1 so the arithmetic shift rounds
// toward zero rather than down.
[[gnu::always_inline]] inline int64_t power_bias(int64_t a, int64_t b) { return (a >> 63) & (b - 1); }

// a / b, b a power of two.
[[gnu::always_inline]] inline int64_t power_quotient(int64_t a, int64_t b) {
    return (a + power_bias(a, b)) >> __builtin_ctzll(static_cast<uint64_t>(b));
}

// a % b, b a power of two.
[[gnu::always_inline]] inline int64_t power_remainder(int64_t a, int64_t b) {
    int64_t bias = power_bias(a, b);
    return ((a + bias) & (b - 1)) - bias;
}

}  // namespace zorv
