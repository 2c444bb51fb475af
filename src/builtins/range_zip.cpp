#include "builtins/range_zip.hpp"

#include <cmath>
#include <limits>

namespace zorv {

int64_t saturating_truncate(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is the first double past the largest integer.
    if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (value < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

namespace {

Result<int64_t, std::string> range_argument(const Value& v) {
    if (v.is(ValueTag::Int)) return v.as_int();
    if (!v.is(ValueTag::Float)) return fail(std::string("range() requires numeric arguments"));
    if (!std::isfinite(v.as_float())) return fail(std::string("range() requires finite numeric arguments"));
    return saturating_truncate(v.as_float());
}

// |a - b| without overflow.
uint64_t distance(int64_t a, int64_t b) {
    return a > b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                 : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
}

uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

}  // namespace

Result<std::vector<Value>, std::string> range_values(std::span<const Value> args) {
    if (args.empty() || args.size() > 3) return fail(std::string("range() requires 1, 2, or 3 arguments"));
    int64_t bounds[3] = {0, 0, 1};
    for (size_t i = 0; i < args.size(); ++i) {
        auto n = range_argument(args[i]);
        if (!n) return fail(std::move(n).error());
        bounds[i] = n.value();
    }
    int64_t start = args.size() == 1 ? 0 : bounds[0];
    int64_t stop = args.size() == 1 ? bounds[0] : bounds[1];
    int64_t step = args.size() == 3 ? bounds[2] : 1;
    if (step == 0) return fail(std::string("range() step cannot be zero"));
    std::vector<Value> out;
    if (!(step > 0 ? start < stop : start > stop)) return out;
    uint64_t count = (distance(start, stop) - 1) / magnitude(step) + 1;
    if (count > kMaxRangeItems) {
        return fail("range() would generate " + std::to_string(count) +
                    " items, exceeding maximum generated sequence length " + std::to_string(kMaxRangeItems));
    }
    // Made as Nulls and overwritten: a push per element costs a capacity
    // test and a temporary each, several times the store itself.
    out.resize(count);
    Value* at = out.data();
    // Wrapping arithmetic: the last value lies between start and stop, so
    // only a step past the end could overflow, and it is never taken.
    uint64_t current = static_cast<uint64_t>(start);
    for (uint64_t i = 0; i < count; ++i) {
        at[i] = Value::from_int(static_cast<int64_t>(current));
        current += static_cast<uint64_t>(step);
    }
    return out;
}

std::vector<Value> array_zip(std::span<const Value> a, std::span<const Value> b) {
    size_t n = std::min(a.size(), b.size());
    std::vector<Value> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(value_array({a[i], b[i]}));
    return out;
}

std::vector<Value> int_range_values(int64_t n) {
    std::vector<Value> out;
    if (n < 1) return out;
    out.resize(static_cast<size_t>(n));
    Value* at = out.data();
    for (int64_t i = 0; i < n; ++i) at[i] = Value::from_int(i);
    return out;
}

}  // namespace zorv
