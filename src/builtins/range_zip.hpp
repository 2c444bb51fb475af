#pragma once
// Bodies of `range` and `zip`, and the counting list a VM `for` walks.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

// The longest list `range` builds.
inline constexpr uint64_t kMaxRangeItems = 1000000;

// (stop), (start, stop) or (start, stop, step) as Ints or finite Floats
// (truncated, saturating); the Int values from start toward stop.
Result<std::vector<Value>, std::string> range_values(std::span<const Value> args);
// Pairs [a[i], b[i]] for i below the shorter length.
std::vector<Value> array_zip(std::span<const Value> a, std::span<const Value> b);
// 0, 1, ..., n-1; empty for n below 1.
std::vector<Value> int_range_values(int64_t n);

// A double truncated toward zero, NaN giving 0 and the bounds saturating.
int64_t saturating_truncate(double value);

}  // namespace zorv
