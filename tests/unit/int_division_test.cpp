#include "vm/int_division.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace zorv {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Every power of two a divisor can be, against the divide, over the ends
// of the range, the neighbours of each power and random dividends.
TEST(IntDivision, PowersMatchTheDivide) {
    std::vector<int64_t> dividends = {0, 1, -1, 2, -2, 3, -3, kMin, kMin + 1, kMax, kMax - 1};
    for (unsigned k = 0; k < 63; ++k) {
        int64_t p = int64_t{1} << k;
        for (int64_t a : {p - 1, p, p + 1, -p + 1, -p, -p - 1}) dividends.push_back(a);
    }
    std::mt19937_64 random(12345);
    for (int i = 0; i < 2000; ++i) dividends.push_back(static_cast<int64_t>(random()));
    for (unsigned k = 0; k < 63; ++k) {
        int64_t b = int64_t{1} << k;
        ASSERT_TRUE(is_power_of_two(b));
        for (int64_t a : dividends) {
            ASSERT_EQ(power_quotient(a, b), a / b) << a << " / " << b;
            ASSERT_EQ(power_remainder(a, b), a % b) << a << " % " << b;
        }
    }
}

TEST(IntDivision, OnlyPositiveSingleBitsArePowers) {
    for (int64_t b : {int64_t{0}, int64_t{-1}, int64_t{-2}, int64_t{3}, int64_t{6}, int64_t{-4}, kMin, kMax}) {
        EXPECT_FALSE(is_power_of_two(b)) << b;
    }
}

}  // namespace
}  // namespace zorv
