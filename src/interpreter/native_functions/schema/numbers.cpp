// Numbers compared by mathematical value: an integer is never rounded to a
// float, so 2^53 + 1 stays apart from 2^53.
#include <cmath>

#include "interpreter/native_functions/schema/dialect.hpp"

namespace zorv {
namespace {

int sign_of(bool less, bool greater) { return less ? -1 : (greater ? 1 : 0); }

int compare_int_float(int64_t i, double f) {
    constexpr double kTwo63 = 9223372036854775808.0;
    if (f >= kTwo63) return -1;
    if (f < -kTwo63) return 1;
    double whole = std::trunc(f);
    auto w = static_cast<int64_t>(whole);
    if (i != w) return sign_of(i < w, i > w);
    double fraction = f - whole;
    return sign_of(fraction > 0, fraction < 0);
}

}  // namespace

int compare_schema_numbers(const Value& left, const Value& right) {
    bool li = left.is(ValueTag::Int), ri = right.is(ValueTag::Int);
    if (li && ri) return sign_of(left.as_int() < right.as_int(), left.as_int() > right.as_int());
    if (li) return compare_int_float(left.as_int(), right.as_float());
    if (ri) return -compare_int_float(right.as_int(), left.as_float());
    return sign_of(left.as_float() < right.as_float(), left.as_float() > right.as_float());
}

std::string schema_number_text(const Value& number) {
    if (number.is(ValueTag::Int)) return std::to_string(number.as_int());
    // The shortest text that reads back to the same float, without exponent.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, number.as_float(), std::chars_format::fixed);
    return std::string(buf, static_cast<size_t>(end - buf));
}

}  // namespace zorv
