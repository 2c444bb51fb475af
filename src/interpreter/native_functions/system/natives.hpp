#pragma once
// The groups of the system family, each answering the names it is given by
// the family's dispatch in system.cpp, plus the argument helpers they share.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

Value system_env_native(std::string_view name, std::span<const Value> args);
Value system_clock_native(std::string_view name, std::span<const Value> args);
Value system_random_native(std::string_view name, std::span<const Value> args);
Value system_process_native(std::string_view name, std::span<const Value> args);

// An Int or a Float.
inline bool is_number(const Value& value) { return value.is(ValueTag::Int) || value.is(ValueTag::Float); }
// A number as a double (an Int to the nearest double).
inline double number_as_double(const Value& value) {
    return value.is(ValueTag::Int) ? static_cast<double>(value.as_int()) : value.as_float();
}
// Truncation toward zero, saturating; NaN gives 0.
int64_t saturating_int(double value);

// The failure form of environment, date and parse operations: an
// ErrorObject with only its message set.
Value system_error_object(std::string message);
// "{name}() expects 0 arguments, got {n}".
Value expects_no_arguments(std::string_view name, size_t count);

}  // namespace zorv
