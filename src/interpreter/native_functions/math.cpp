#include "interpreter/native_functions/math.hpp"

#include <array>
#include <cmath>
#include <utility>

namespace zorv {

namespace {

enum class MathOp : uint8_t {
    Abs, Sin, Cos, Tan, Log, Exp, Sqrt, Ceil, Floor, Round,
    Pow, Min, Max,
    BitAnd, BitOr, BitXor, BitShl, BitShr, BitNot,
    None,
};

// Every native call passes through here, so a foreign name must be turned
// away after a length switch and at most a few comparisons.
MathOp math_op(std::string_view name) {
    switch (name.size()) {
        case 3:
            if (name == "abs") return MathOp::Abs;
            if (name == "sin") return MathOp::Sin;
            if (name == "cos") return MathOp::Cos;
            if (name == "tan") return MathOp::Tan;
            if (name == "log") return MathOp::Log;
            if (name == "exp") return MathOp::Exp;
            if (name == "pow") return MathOp::Pow;
            if (name == "min") return MathOp::Min;
            if (name == "max") return MathOp::Max;
            break;
        case 4:
            if (name == "sqrt") return MathOp::Sqrt;
            if (name == "ceil") return MathOp::Ceil;
            break;
        case 5:
            if (name == "floor") return MathOp::Floor;
            if (name == "round") return MathOp::Round;
            break;
        case 6:
            if (name == "bit_or") return MathOp::BitOr;
            break;
        case 7:
            if (!name.starts_with("bit_")) break;
            if (name == "bit_and") return MathOp::BitAnd;
            if (name == "bit_xor") return MathOp::BitXor;
            if (name == "bit_shl") return MathOp::BitShl;
            if (name == "bit_shr") return MathOp::BitShr;
            if (name == "bit_not") return MathOp::BitNot;
            break;
        default: break;
    }
    return MathOp::None;
}

// The reader refusal, ending with the argument's variant-named debug form.
std::string argument_message(std::string_view name, std::string_view kind, std::string_view param, const Value& arg) {
    std::string out(name);
    out += "() expects ";
    out += kind;
    out += " argument '";
    out += param;
    out += "' , got ";
    auto status = arg.debug_text(out);
    if (!status) return std::move(status).error();
    return out;
}

Value float_result(double v) { return Value::from_float(v); }

// The functions of one number: count, kind, domain, then the result.
NativeOutcome unary(MathOp op, std::string_view name, std::span<const Value> args) {
    if (args.size() != 1) return native_failure(std::string(name) + "() expects 1 argument");
    auto read = read_numeric_argument(name, "value", args[0]);
    if (!read) return native_failure(std::move(read).error());
    double v = read.value();
    switch (op) {
        case MathOp::Abs: return float_result(std::fabs(v));
        case MathOp::Sin: return float_result(std::sin(v));
        case MathOp::Cos: return float_result(std::cos(v));
        case MathOp::Tan: return float_result(std::tan(v));
        case MathOp::Log:
            if (v <= 0.0) return native_failure(std::string(name) + "() domain error: value must be > 0");
            return float_result(std::log(v));
        case MathOp::Exp: return float_result(std::exp(v));
        case MathOp::Sqrt:
            if (v < 0.0) return native_failure(std::string(name) + "() domain error: value must be >= 0");
            return float_result(std::sqrt(v));
        case MathOp::Ceil: return float_result(std::ceil(v));
        case MathOp::Floor: return float_result(std::floor(v));
        default: return float_result(std::round(v));  // halves away from zero
    }
}

// A NaN second operand yields the first; ties yield the second.
NativeOutcome binary(MathOp op, std::string_view name, std::span<const Value> args) {
    if (args.size() != 2) return native_failure(std::string(name) + "() expects 2 arguments");
    auto a = read_numeric_argument(name, "a", args[0]);
    auto b = a ? read_numeric_argument(name, "b", args[1]) : a;
    if (!a || !b) return native_failure(std::string(name) + "() expects numeric arguments");
    double x = a.value(), y = b.value();
    switch (op) {
        case MathOp::Pow: return float_result(std::pow(x, y));
        case MathOp::Min: return float_result(std::isnan(y) ? x : (x < y ? x : y));
        default: return float_result(std::isnan(y) ? x : (x > y ? x : y));
    }
}

// The counts were checked by the entry against the signatures.
NativeOutcome bitwise(MathOp op, std::string_view name, std::span<const Value> args) {
    auto left = read_integer_argument(name, op == MathOp::BitNot ? "value" : "left", args[0]);
    if (!left) return native_failure(std::move(left).error());
    int64_t l = left.value();
    if (op == MathOp::BitNot) return Value::from_int(~l);
    auto right = read_integer_argument(name, "right", args[1]);
    if (!right) return native_failure(std::move(right).error());
    int64_t r = right.value();
    switch (op) {
        case MathOp::BitAnd: return Value::from_int(l & r);
        case MathOp::BitOr: return Value::from_int(l | r);
        case MathOp::BitXor: return Value::from_int(l ^ r);
        default: break;
    }
    // Read as unsigned, so every negative amount is out of range too.
    if (static_cast<uint64_t>(r) > 63) {
        return native_failure(std::string(name) + "() expects a shift amount between 0 and 63");
    }
    if (op == MathOp::BitShl) return Value::from_int(static_cast<int64_t>(static_cast<uint64_t>(l) << r));
    return Value::from_int(l >> r);  // arithmetic: the sign bit is copied
}

// The family's answer for one operation.
NativeOutcome math_call(MathOp op, std::string_view name, std::span<const Value> args) {
    if (op <= MathOp::Round) return unary(op, name, args);
    if (op <= MathOp::Max) return binary(op, name, args);
    return bitwise(op, name, args);
}

template <MathOp op>
NativeOutcome math_of(NativeContext&, std::string_view name, std::span<const Value> args) {
    return math_call(op, name, args);
}

template <size_t... ops>
constexpr std::array<NativeHandler, sizeof...(ops)> math_handlers(std::index_sequence<ops...>) {
    return {math_of<static_cast<MathOp>(ops)>...};
}

// One handler per operation, in MathOp order.
constexpr auto kMathHandlers = math_handlers(std::make_index_sequence<static_cast<size_t>(MathOp::None)>());

}  // namespace

NativeHandler math_native_handler(std::string_view name) {
    MathOp op = math_op(name);
    return op == MathOp::None ? nullptr : kMathHandlers[static_cast<size_t>(op)];
}

Result<double, std::string> read_numeric_argument(std::string_view name, std::string_view param, const Value& arg) {
    if (arg.is(ValueTag::Int)) return static_cast<double>(arg.as_int());
    if (arg.is(ValueTag::Float)) return arg.as_float();
    return fail(argument_message(name, "numeric", param, arg));
}

Result<int64_t, std::string> read_integer_argument(std::string_view name, std::string_view param, const Value& arg) {
    if (arg.is(ValueTag::Int)) return arg.as_int();
    return fail(argument_message(name, "integer", param, arg));
}

NativeOutcome call_math_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    MathOp op = math_op(name);
    if (op == MathOp::None) return native_not_handled();
    return math_call(op, name, args);
}

}  // namespace zorv
