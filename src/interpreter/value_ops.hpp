#pragma once
// Operations on values shared by both runtimes and the natives: arity
// messages, integer and float arithmetic, ordered comparison and the views
// of the six dictionary kinds. Equality and truthiness are Value members.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

// The expected-argument description of a callable.
struct Arity {
    std::string name;
    size_t min = 0;
    std::optional<size_t> max;  // absent: no upper bound
};

// "{name} expects {n} arguments, got {got}" with n as "2", "1 to 3" or
// "at least 1".
std::string format_arity_error(const Arity& arity, size_t got);

// "Missing map key: {}" with an Int key in decimal and a text key quoted
// as a literal, so "1" and 1 read apart; both runtimes say it so.
std::string missing_map_key_message(const Value& key);

// Cold paths of the arithmetic, out of line.
std::string integer_overflow_error(int64_t left, char op, int64_t right);
std::string unsupported_operator_error(const char* kind, char op);

// +, -, *, / and % on signed 64-bit integers; overflow and division by zero
// fail. Division truncates toward zero, the remainder has the left's sign.
inline Result<int64_t, std::string> int_arithmetic(int64_t left, char op, int64_t right) {
    int64_t out;
    switch (op) {
        case '+':
            if (__builtin_add_overflow(left, right, &out)) return fail(integer_overflow_error(left, op, right));
            return out;
        case '-':
            if (__builtin_sub_overflow(left, right, &out)) return fail(integer_overflow_error(left, op, right));
            return out;
        case '*':
            if (__builtin_mul_overflow(left, right, &out)) return fail(integer_overflow_error(left, op, right));
            return out;
        case '/':
        case '%':
            if (right == 0) return fail(std::string(op == '/' ? "Division by zero" : "Modulo by zero"));
            if (right == -1 && left == INT64_MIN) return fail(integer_overflow_error(left, op, right));
            return op == '/' ? left / right : left % right;
        default: return fail(unsupported_operator_error("integer", op));
    }
}

// The same five operators on doubles; only a zero divisor fails.
Result<double, std::string> float_arithmetic(char op, double left, double right);

enum class CompareOp : uint8_t { Less, Greater, LessEqual, GreaterEqual };
// "<", ">", "<=" or ">=".
std::optional<CompareOp> compare_op_from_text(std::string_view text);
const char* compare_op_text(CompareOp op);

Result<bool, std::string> compare_values_slow(const Value& left, CompareOp op, const Value& right);
// Two values of one ordered type compared by `op`.
template <typename T>
bool compare_ordered(const T& left, CompareOp op, const T& right) {
    switch (op) {
        case CompareOp::Less: return left < right;
        case CompareOp::Greater: return left > right;
        case CompareOp::LessEqual: return left <= right;
        case CompareOp::GreaterEqual: return left >= right;
    }
    return false;
}
// Two texts ordered as the comparisons order them: byte by byte.
inline bool compare_texts(std::string_view left, CompareOp op, std::string_view right) {
    return compare_ordered(left, op, right);
}

// Ordered comparison of Int/Float pairs and Str pairs; any other pair fails
// with "Invalid binary operation: {left type} {op} {right type}".
inline Result<bool, std::string> compare_values(const Value& left, CompareOp op, const Value& right) {
    if (left.is(ValueTag::Int) && right.is(ValueTag::Int)) return compare_ordered(left.as_int(), op, right.as_int());
    return compare_values_slow(left, op, right);
}
// As above with the operator as text; an unknown operator on an accepted
// pair fails with "Unknown comparison: {}".
Result<bool, std::string> compare_values(const Value& left, std::string_view op, const Value& right);

// Numeric equality of a mixed or float pair: NaN never equal, infinities
// exactly, otherwise a difference below the double epsilon.
bool numbers_equal(double left, double right);

// (key text, copy of value) for the six dictionary kinds; nothing otherwise.
std::optional<std::vector<std::pair<std::string, Value>>> dict_entries(const Value& value);
// The four integer-keyed kinds as a new Dict under decimal key texts.
std::optional<Value> to_plain_dict(const Value& value);
// The stored value under a key of a Dict or FixedDict, or null.
const Value* dict_get(const Value& value, std::string_view key);
// `a?.name` on both runtimes: a struct's field or a Dict's (or FixedDict's)
// entry, else Null; never an error.
Value optional_field_of(const Value& object, std::string_view name);

// What a thrown value says as an error, on both runtimes: a text (or an
// error held as data) is the message; a struct or a dictionary gives its "message" entry when that is
// a text (else "{name} error" for a struct, "error" for a dictionary) and
// its "cause" entry as the cause; any other value says "error".
struct ThrownError {
    std::string message;
    std::optional<Value> cause;
};
ThrownError thrown_error_of(const Value& value);

// Whether the value is one of the six dictionary kinds.
inline bool is_dict_kind(ValueTag tag) {
    return tag == ValueTag::Dict || tag == ValueTag::FixedDict || tag == ValueTag::IntDict ||
           tag == ValueTag::DenseIntDict || tag == ValueTag::DenseIntDictInt || tag == ValueTag::DenseIntDictIntFull;
}
// The entries of a dictionary of the six kinds, as `len` counts them (0
// for anything else).
size_t dict_kind_length(const Value& value);

}  // namespace zorv
