// Value-level operators of the tree walker: unary and binary operators on
// already evaluated operands, index reads, and the operator-method names
// that struct overloads answer to.
#include <cmath>
#include <limits>
#include <string>

#include "interpreter/mod.hpp"
#include "interpreter/value_display.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {

// Gives the method name for an overloadable operator, or nothing. `&&`, `||` and `!` have no
// entry, so no method name is ever returned for them.
std::optional<std::string_view> operator_method_name(std::string_view op) {
    if (op.size() == 1) {
        switch (op[0]) {
            case '+': return "op_add";
            case '-': return "op_sub";
            case '*': return "op_mul";
            case '/': return "op_div";
            case '%': return "op_mod";
            case '<': return "op_lt";
            case '>': return "op_gt";
            // An unknown single character ends here and never reaches the two-character tests
            // below.
            default: return std::nullopt;
        }
    }
    if (op == "==") return "op_eq";
    if (op == "!=") return "op_ne";
    if (op == "<=") return "op_le";
    if (op == ">=") return "op_ge";
    return std::nullopt;
}

// Builds the error from the type names of the operands, not their contents, so large values never
// end up in the message. The error is returned as a value, like any other result.
Value invalid_binary_operation(const Value& left, std::string_view op, const Value& right) {
    std::string message = "Invalid binary operation: ";
    message += runtime_type_name(left);
    message += ' ';
    message += op;
    message += ' ';
    message += runtime_type_name(right);
    return value_error(std::move(message));
}

Value apply_unary_operator(std::string_view op, const Value& operand) {
    // Only a Bool can be negated with `!`; there is no truthiness conversion here, unlike `&&` and
    // `||`. Any other operand falls through to the error at the end.
    if (op == "!" && operand.is(ValueTag::Bool)) return Value::from_bool(!operand.as_bool());
    if (op == "-") {
        if (operand.is(ValueTag::Int)) {
            int64_t v = operand.as_int();
            // The int64 range has one more negative number than positive ones:
            // -9223372036854775808 has no counterpart, and negating it in C++ is undefined. It
            // must be caught before the negation below.
            if (v == std::numeric_limits<int64_t>::min()) {
                return value_error("Integer overflow: -(" + std::to_string(v) + ")");
            }
            return Value::from_int(-v);
        }
        if (operand.is(ValueTag::Float)) return Value::from_float(-operand.as_float());
    }
    std::string message = "Invalid unary operation: ";
    message += op;
    message += ' ';
    message += runtime_type_name(operand);
    return value_error(std::move(message));
}

namespace {

// The two overloads keep the number kind: an int64_t result becomes an Int and a double a Float.
// In both, a failure text becomes an error value.
Value from_arithmetic(Result<int64_t, std::string> r) {
    return r ? Value::from_int(*r) : value_error(std::move(r).error());
}

Value from_arithmetic(Result<double, std::string> r) {
    return r ? Value::from_float(*r) : value_error(std::move(r).error());
}

Value concatenate(const Value& left, const Value& right) {
    std::string text;
    // Reserving the joint length first means the two appends need no regrowth.
    text.reserve(left.text().size() + right.text().size());
    text += left.text();
    text += right.text();
    return value_string_from_owned(std::move(text));
}

// +, -, *, / and % on numbers (and + on two strings); anything else is the
// invalid-operation error.
Value arithmetic(const Value& left, char op, std::string_view op_text, const Value& right) {
    ValueTag lt = left.tag(), rt = right.tag();
    // Two Ints stay in integer arithmetic, so they are never rounded through a double. One Float
    // on either side sends the pair to the floating-point branch below.
    if (lt == ValueTag::Int && rt == ValueTag::Int) {
        return from_arithmetic(int_arithmetic(left.as_int(), op, right.as_int()));
    }
    bool left_number = lt == ValueTag::Int || lt == ValueTag::Float;
    bool right_number = rt == ValueTag::Int || rt == ValueTag::Float;
    if (left_number && right_number) {
        // An Int beyond 2^53 can lose its last digits here: 9007199254740993 becomes
        // 9007199254740992.
        double a = lt == ValueTag::Int ? static_cast<double>(left.as_int()) : left.as_float();
        double b = rt == ValueTag::Int ? static_cast<double>(right.as_int()) : right.as_float();
        return from_arithmetic(float_arithmetic(op, a, b));
    }
    // No number is turned into text: "a" + 1 is an error, and only two strings are joined.
    if (op == '+' && lt == ValueTag::Str && rt == ValueTag::Str) return concatenate(left, right);
    return invalid_binary_operation(left, op_text, right);
}

// compare_values decides which operands can be ordered; its failure text is passed on as an error
// value.
Value comparison(const Value& left, CompareOp op, const Value& right) {
    Result<bool, std::string> r = compare_values(left, op, right);
    return r ? Value::from_bool(*r) : value_error(std::move(r).error());
}

// `==` and `!=`; values nested too deep to compare fail instead of
// answering a wrong "unequal".
Value equality(const Value& left, const Value& right, bool negate) {
    Equality e = left.equals(right);
    // This test must come before the answer is formed. TooDeep is not Equal, so without it `==`
    // would yield false and `!=` true for values that were never fully compared.
    if (e == Equality::TooDeep) return value_error(value_nesting_error("comparing values"));
    // The `!=` here works as an exclusive or: Equal gives true for `==` and, with negate set,
    // false for `!=`.
    return Value::from_bool((e == Equality::Equal) != negate);
}

}  // namespace

// Picks the operation by the length of the operator text and then by its characters. Whatever
// matches no case leaves its switch by `break` and ends in the invalid-operation error at the
// bottom.
Value apply_binary_operator(const Value& left, std::string_view op, const Value& right) {
    if (op.size() == 1) {
        switch (op[0]) {
            case '+':
            case '-':
            case '*':
            case '/':
            case '%': return arithmetic(left, op[0], op, right);
            case '<': return comparison(left, CompareOp::Less, right);
            case '>': return comparison(left, CompareOp::Greater, right);
            default: break;
        }
    } else if (op.size() == 2 && op[1] == '=') {
        // `==` also consists of two equal characters, but its second one is `=`, so it is handled
        // here and never reaches the branch for `&&` and `||`.
        switch (op[0]) {
            case '<': return comparison(left, CompareOp::LessEqual, right);
            case '>': return comparison(left, CompareOp::GreaterEqual, right);
            case '=': return equality(left, right, false);
            case '!': return equality(left, right, true);
            default: break;
        }
    } else if (op.size() == 2 && op[0] == op[1]) {
        // Both operands were evaluated before the call, so nothing is short-circuited here; a
        // caller that wants that must do it before evaluating the right side. The result is a
        // Bool, not one of the operands.
        if (op[0] == '&') return Value::from_bool(left.is_truthy() && right.is_truthy());
        if (op[0] == '|') return Value::from_bool(left.is_truthy() || right.is_truthy());
    }
    return invalid_binary_operation(left, op, right);
}

// ---- index reads --------------------------------------------------------------

namespace {

Value invalid_index() { return value_error("Invalid index operation"); }

// Reads the index as an Int, so it may be called only after index_position has accepted it, as the
// callers below do.
Value out_of_bounds(const Value& index) { return value_error("Index out of bounds: " + std::to_string(index.as_int())); }

// Positions are integers: a Float, even a whole one, is refused as the
// VM refuses it.
std::optional<int64_t> index_position(const Value& index) {
    if (index.is(ValueTag::Int)) return index.as_int();
    return std::nullopt;
}

// A position within `length`, negative positions counting from the end.
std::optional<size_t> resolve_position(int64_t position, size_t length) {
    // With length 5, position -1 gives 4 and -5 gives 0, while -6 is refused. Negating the
    // smallest int64 would overflow, so its magnitude is written out as 2^63.
    if (position < 0) {
        // |position| can exceed any length; compare before adding.
        uint64_t back = position == std::numeric_limits<int64_t>::min() ? uint64_t{1} << 63
                                                                        : static_cast<uint64_t>(-position);
        if (back > length) return std::nullopt;
        return length - static_cast<size_t>(back);
    }
    // Position equal to the length is already outside, so an empty sequence refuses every
    // position.
    if (static_cast<uint64_t>(position) >= length) return std::nullopt;
    return static_cast<size_t>(position);
}

Value index_text(const Value& text_value, const Value& index) {
    std::optional<int64_t> position = index_position(index);
    if (!position) return invalid_index();
    const StrObject& shared = text_value.payload<StrObject>();
    std::string_view text = shared.text;
    // Positions count characters, not bytes, so the bounds check uses the character count.
    size_t length = shared.char_count();
    std::optional<size_t> at = resolve_position(*position, length);
    if (!at) return out_of_bounds(index);
    // ASCII text needs no character walk.
    if (length == text.size()) return value_string_from_str(text.substr(*at, 1));
    // Here some character takes more than one byte, so a position is no byte offset. In UTF-8 "éa"
    // has 2 characters in 3 bytes, and position 1 is the `a` at byte offset 2.
    return value_string_from_str(char_at_position(text, *at));
}

Value index_bytes(const std::vector<uint8_t>& bytes, const Value& index) {
    std::optional<int64_t> position = index_position(index);
    if (!position) return invalid_index();
    std::optional<size_t> at = resolve_position(*position, bytes.size());
    if (!at) return out_of_bounds(index);
    // A single byte is read as an Int from 0 to 255, not as a Bytes value of length one.
    return Value::from_int(bytes[*at]);
}

Value index_array(const std::vector<Value>& items, const Value& index) {
    if (index.is(ValueTag::Int)) {
        int64_t p = index.as_int();
        // Shortcut for the common case of a non-negative position in range. Everything else,
        // including negative positions and errors, goes on to the general path, which would give
        // the same item.
        if (p >= 0 && static_cast<uint64_t>(p) < items.size()) return items[static_cast<size_t>(p)];
    }
    std::optional<int64_t> position = index_position(index);
    if (!position) return invalid_index();
    std::optional<size_t> at = resolve_position(*position, items.size());
    if (!at) return out_of_bounds(index);
    return items[*at];
}

// Keys are looked up as text, so an Int index is written in decimal first: 7 and "7" reach the
// same entry. A negative Int is a key like any other, and -1 looks for "-1" instead of counting
// from the end. A missing key is an error, not null.
Value index_dict(const DictMap& map, const Value& index) {
    if (index.is(ValueTag::Str)) {
        if (const Value* found = map.find(index.text())) return *found;
        return value_error(missing_map_key_message(index));
    }
    if (index.is(ValueTag::Int)) {
        if (const Value* found = map.find(std::to_string(index.as_int()))) return *found;
        return value_error(missing_map_key_message(index));
    }
    return invalid_index();
}

}  // namespace

// Chooses the reader by the tag of the object; a tag not listed gives the invalid-index error
// whatever the index is.
Value index_value(const Value& object, const Value& index) {
    switch (object.tag()) {
        case ValueTag::Array: return index_array(object.items(), index);
        case ValueTag::Dict: return index_dict(object.dict(), index);
        case ValueTag::Str: return index_text(object, index);
        case ValueTag::Bytes: return index_bytes(object.payload<BytesObject>().bytes, index);
        default: return invalid_index();
    }
}

}  // namespace zorv
