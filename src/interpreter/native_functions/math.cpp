/*
 * Computes the numeric natives, from abs to bit_not, and offers two ways to run each. Handlers
 * take the full call, with the argument checks and the failure messages; kernels answer only
 * well-formed calls and return false for the rest, which then need the full call. Both go through
 * the same value functions and therefore agree on results. A name is turned into a MathOp first,
 * and that number then picks the table entry and the group: one number, two numbers or integer
 * bits.
 */
#include "interpreter/native_functions/math.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace zorv {

namespace {

// The order carries meaning: math_call and pure_math_of split the groups at Round and Max, and the
// tables are indexed by these values. None stays last, as its value, 19, is the table size. A new
// operation also needs its case in the value functions, whose defaults stand for Round, Max and
// the shifts.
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
    // A failed debug form replaces the whole message with its own error text.
    auto status = arg.debug_text(out);
    if (!status) return std::move(status).error();
    return out;
}

// The one- and two-number functions end here, so they give a Float even for Int arguments: abs of
// Int -3 is 3.0.
Value float_result(double v) { return Value::from_float(v); }

// The value of a function of one number; nullopt outside its domain.
std::optional<double> unary_value(MathOp op, double v) {
    // NaN fails both domain comparisons, so log and sqrt of NaN give NaN and not a domain error.
    switch (op) {
        case MathOp::Abs: return std::fabs(v);
        case MathOp::Sin: return std::sin(v);
        case MathOp::Cos: return std::cos(v);
        case MathOp::Tan: return std::tan(v);
        case MathOp::Log:
            if (v <= 0.0) return std::nullopt;
            return std::log(v);
        case MathOp::Exp: return std::exp(v);
        case MathOp::Sqrt:
            if (v < 0.0) return std::nullopt;
            return std::sqrt(v);
        case MathOp::Ceil: return std::ceil(v);
        case MathOp::Floor: return std::floor(v);
        default: return std::round(v);  // halves away from zero
    }
}

// A NaN second operand yields the first; ties yield the second.
double binary_value(MathOp op, double x, double y) {
    switch (op) {
        // No domain check here: a negative finite base with a fractional exponent gives NaN, while
        // sqrt of a negative number is refused.
        case MathOp::Pow: return std::pow(x, y);
        // The comparison is false when x is NaN, so y is taken: min of NaN and 3 is 3 in either
        // order, and max below works the same way.
        case MathOp::Min: return std::isnan(y) ? x : (x < y ? x : y);
        default: return std::isnan(y) ? x : (x > y ? x : y);
    }
}

// The Int of a bitwise operation; nullopt for a shift amount out of range
// (read as unsigned, so every negative amount is out of range too).
std::optional<int64_t> bitwise_value(MathOp op, int64_t l, int64_t r) {
    switch (op) {
        case MathOp::BitNot: return ~l;
        case MathOp::BitAnd: return l & r;
        case MathOp::BitOr: return l | r;
        case MathOp::BitXor: return l ^ r;
        default: break;
    }
    // C++ leaves a 64-bit shift by 64 or more undefined; as unsigned, -1 reads as
    // 18446744073709551615, so one comparison covers both ends.
    if (static_cast<uint64_t>(r) > 63) return std::nullopt;
    // Bits pushed past the top are dropped and the sign may change: 1 shifted left by 63 is the
    // smallest Int.
    if (op == MathOp::BitShl) return static_cast<int64_t>(static_cast<uint64_t>(l) << r);
    return l >> r;  // arithmetic: the sign bit is copied
}

// The functions of one number: count, kind, domain, then the result.
NativeOutcome unary(MathOp op, std::string_view name, std::span<const Value> args) {
    if (args.size() != 1) return native_failure(std::string(name) + "() expects 1 argument");
    auto read = read_numeric_argument(name, "value", args[0]);
    if (!read) return native_failure(std::move(read).error());
    std::optional<double> v = unary_value(op, read.value());
    if (!v) {
        return native_failure(std::string(name) +
                              (op == MathOp::Log ? "() domain error: value must be > 0" : "() domain error: value must be >= 0"));
    }
    return float_result(*v);
}

NativeOutcome binary(MathOp op, std::string_view name, std::span<const Value> args) {
    if (args.size() != 2) return native_failure(std::string(name) + "() expects 2 arguments");
    auto a = read_numeric_argument(name, "a", args[0]);
    // b is read only when a was; the readers' own messages are dropped in favour of one shared
    // text.
    auto b = a ? read_numeric_argument(name, "b", args[1]) : a;
    if (!a || !b) return native_failure(std::string(name) + "() expects numeric arguments");
    return float_result(binary_value(op, a.value(), b.value()));
}

// The counts were checked by the entry against the signatures.
NativeOutcome bitwise(MathOp op, std::string_view name, std::span<const Value> args) {
    auto left = read_integer_argument(name, op == MathOp::BitNot ? "value" : "left", args[0]);
    if (!left) return native_failure(std::move(left).error());
    // Stays 0 for bit_not, which has one argument and ignores r; args[1] must not be touched then.
    int64_t r = 0;
    if (op != MathOp::BitNot) {
        auto right = read_integer_argument(name, "right", args[1]);
        if (!right) return native_failure(std::move(right).error());
        r = right.value();
    }
    std::optional<int64_t> out = bitwise_value(op, left.value(), r);
    if (!out) return native_failure(std::string(name) + "() expects a shift amount between 0 and 63");
    return Value::from_int(*out);
}

// The family's answer for one operation.
NativeOutcome math_call(MathOp op, std::string_view name, std::span<const Value> args) {
    if (op <= MathOp::Round) return unary(op, name, args);
    if (op <= MathOp::Max) return binary(op, name, args);
    return bitwise(op, name, args);
}

// Binds the operation at compile time, giving each a plain function that fits the handler table;
// the name still travels along for the messages.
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

// A number as the readers take it, or false.
bool numeric(const Value& v, double* out) {
    if (v.is(ValueTag::Float)) {
        *out = v.as_float();
        return true;
    }
    if (!v.is(ValueTag::Int)) return false;
    *out = static_cast<double>(v.as_int());
    return true;
}

// The family's result for arguments of the common kinds, or false for
// everything that takes the full call (counts, kinds, domains, and their
// messages).
template <MathOp op>
bool pure_math_of(const Value* args, size_t argc, Value& out) {
    // Each instance keeps just its own branch. `out` is written only on success, and false covers
    // a wrong count, a wrong kind and a refused value alike, so the caller learns the reason only
    // from the full call.
    if constexpr (op <= MathOp::Round) {
        double v;
        if (argc != 1 || !numeric(args[0], &v)) return false;
        std::optional<double> r = unary_value(op, v);
        if (!r) return false;
        out = Value::from_float(*r);
    } else if constexpr (op <= MathOp::Max) {
        double x, y;
        if (argc != 2 || !numeric(args[0], &x) || !numeric(args[1], &y)) return false;
        out = Value::from_float(binary_value(op, x, y));
    } else {
        size_t want = op == MathOp::BitNot ? 1 : 2;
        if (argc != want || !args[0].is(ValueTag::Int) || (want == 2 && !args[1].is(ValueTag::Int))) return false;
        std::optional<int64_t> r = bitwise_value(op, args[0].as_int(), want == 2 ? args[1].as_int() : 0);
        if (!r) return false;
        out = Value::from_int(*r);
    }
    return true;
}

template <size_t... ops>
constexpr std::array<PureMathKernel, sizeof...(ops)> pure_math_kernels(std::index_sequence<ops...>) {
    return {pure_math_of<static_cast<MathOp>(ops)>...};
}

constexpr auto kPureMathKernels = pure_math_kernels(std::make_index_sequence<static_cast<size_t>(MathOp::None)>());

}  // namespace

// None has no table entry, so a foreign name must become null before the index is used.
PureMathKernel pure_math_kernel(std::string_view name) {
    MathOp op = math_op(name);
    return op == MathOp::None ? nullptr : kPureMathKernels[static_cast<size_t>(op)];
}

NativeHandler math_native_handler(std::string_view name) {
    MathOp op = math_op(name);
    return op == MathOp::None ? nullptr : kMathHandlers[static_cast<size_t>(op)];
}

Result<double, std::string> read_numeric_argument(std::string_view name, std::string_view param, const Value& arg) {
    // An Int beyond 2^53 may be rounded to a nearby double: 9007199254740993 reads as
    // 9007199254740992. The kernels convert in the same way, which keeps both routes equal.
    if (arg.is(ValueTag::Int)) return static_cast<double>(arg.as_int());
    if (arg.is(ValueTag::Float)) return arg.as_float();
    return fail(argument_message(name, "numeric", param, arg));
}

Result<int64_t, std::string> read_integer_argument(std::string_view name, std::string_view param, const Value& arg) {
    if (arg.is(ValueTag::Int)) return arg.as_int();
    return fail(argument_message(name, "integer", param, arg));
}

// Looks the name up on every call, while math_native_handler lets a caller do so once and keep the
// handler.
NativeOutcome call_math_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    MathOp op = math_op(name);
    if (op == MathOp::None) return native_not_handled();
    return math_call(op, name, args);
}

}  // namespace zorv
