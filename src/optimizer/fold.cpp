// Constant folding rules: which constant operations are decided at compile
// time. Anything that could fail or differ at run time is left alone.
#include "optimizer/fold.hpp"

#include <cmath>
#include <limits>

#include "interpreter/value_ops.hpp"

namespace zorv {

namespace {

using K = Constant::Kind;

// An empty result means "do not fold": the caller then keeps the instructions, and the operation
// happens at run time.
std::optional<Constant> fold_ints(int64_t l, int64_t r, Opcode op) {
    int64_t out = 0;
    switch (op) {
        case Opcode::Add:
            // The builtin returns true when the exact sum does not fit, so INT64_MAX + 1 is left
            // unfolded instead of wrapping.
            if (__builtin_add_overflow(l, r, &out)) return std::nullopt;
            return Constant::integer(out);
        case Opcode::Sub:
            if (__builtin_sub_overflow(l, r, &out)) return std::nullopt;
            return Constant::integer(out);
        case Opcode::Mul:
            if (__builtin_mul_overflow(l, r, &out)) return std::nullopt;
            return Constant::integer(out);
        case Opcode::Div:
        case Opcode::Mod:
            // Both cases are undefined in C++ for / and % alike and could crash the optimizer
            // itself: a zero divisor, and INT64_MIN by -1, whose quotient 2^63 does not fit.
            if (r == 0 || (r == -1 && l == std::numeric_limits<int64_t>::min())) return std::nullopt;
            // Division truncates toward zero and the remainder follows the dividend's sign: -7 and
            // 2 give -3 and -1.
            return Constant::integer(op == Opcode::Div ? l / r : l % r);
        case Opcode::Equal: return Constant::boolean(l == r);
        case Opcode::NotEqual: return Constant::boolean(l != r);
        case Opcode::LessThan: return Constant::boolean(l < r);
        case Opcode::GreaterThan: return Constant::boolean(l > r);
        case Opcode::LessEqual: return Constant::boolean(l <= r);
        case Opcode::GreaterEqual: return Constant::boolean(l >= r);
        default: return std::nullopt;
    }
}

// Mixed Int and Float operands: arithmetic only.
std::optional<Constant> fold_mixed(double l, double r, Opcode op) {
    // Also serves two Floats, since fold_floats passes on what it does not decide itself. For an
    // Int with a Float, Mod and the comparisons are therefore not folded.
    switch (op) {
        case Opcode::Add: return Constant::floating(l + r);
        case Opcode::Sub: return Constant::floating(l - r);
        case Opcode::Mul: return Constant::floating(l * r);
        case Opcode::Div:
            // True for -0.0 as well, so neither zero is folded as a divisor.
            if (r == 0.0) return std::nullopt;
            return Constant::floating(l / r);
        default: return std::nullopt;
    }
}

// Equality takes the runtime's epsilon rule, so a folded comparison answers
// what the unfolded one would; the orderings are plain IEEE there too.
std::optional<Constant> fold_floats(double l, double r, Opcode op) {
    switch (op) {
        case Opcode::Mod:
            if (r == 0.0) return std::nullopt;
            // fmod keeps the sign of the dividend: -7.5 and 2.0 give -1.5.
            return Constant::floating(std::fmod(l, r));
        case Opcode::Equal: return Constant::boolean(numbers_equal(l, r));
        case Opcode::NotEqual: return Constant::boolean(!numbers_equal(l, r));
        case Opcode::LessThan: return Constant::boolean(l < r);
        case Opcode::GreaterThan: return Constant::boolean(l > r);
        case Opcode::LessEqual: return Constant::boolean(l <= r);
        case Opcode::GreaterEqual: return Constant::boolean(l >= r);
        default: return fold_mixed(l, r, op);
    }
}

// Only joining and equality are decided here; ordering two strings is left to run time.
std::optional<Constant> fold_strings(const std::string& l, const std::string& r, Opcode op) {
    switch (op) {
        case Opcode::Add: return Constant::string(l + r);
        case Opcode::Equal: return Constant::boolean(l == r);
        case Opcode::NotEqual: return Constant::boolean(l != r);
        default: return std::nullopt;
    }
}

std::optional<Constant> fold_bools(bool l, bool r, Opcode op) {
    switch (op) {
        case Opcode::Equal: return Constant::boolean(l == r);
        case Opcode::NotEqual: return Constant::boolean(l != r);
        // Both operands are already plain values, so there is no evaluation to short-circuit.
        case Opcode::And: return Constant::boolean(l && r);
        case Opcode::Or: return Constant::boolean(l || r);
        default: return std::nullopt;
    }
}

}  // namespace

// Picks the rule by the pair of kinds. The numbers in std::get are positions in the constant's
// variant (0 Int, 1 Float, 2 String, 4 Bool), so reordering its alternatives means changing them
// here and in fold_unary.
std::optional<Constant> fold_binary(const Constant& left, const Constant& right, Opcode op) {
    K l = left.kind();
    K r = right.kind();
    const auto& lv = left.value;
    const auto& rv = right.value;
    if (l == K::Int && r == K::Int) return fold_ints(std::get<0>(lv), std::get<0>(rv), op);
    // The Int is rounded to the nearest double, so beyond 2^53 it can lose its low bits: 2^53 + 1
    // becomes 2^53.
    if (l == K::Int && r == K::Float) return fold_mixed(static_cast<double>(std::get<0>(lv)), std::get<1>(rv), op);
    if (l == K::Float && r == K::Int) return fold_mixed(std::get<1>(lv), static_cast<double>(std::get<0>(rv)), op);
    if (l == K::Float && r == K::Float) return fold_floats(std::get<1>(lv), std::get<1>(rv), op);
    if (l == K::String && r == K::String) return fold_strings(std::get<2>(lv), std::get<2>(rv), op);
    if (l == K::Bool && r == K::Bool) return fold_bools(std::get<4>(lv), std::get<4>(rv), op);
    return std::nullopt;
}

std::optional<Constant> fold_unary(const Constant& operand, Opcode op) {
    switch (operand.kind()) {
        case K::Int: {
            int64_t v = std::get<0>(operand.value);
            // INT64_MIN has no positive counterpart in 64 bits, so negating it would overflow.
            if (op != Opcode::Negate || v == std::numeric_limits<int64_t>::min()) return std::nullopt;
            return Constant::integer(-v);
        }
        case K::Float:
            if (op != Opcode::Negate) return std::nullopt;
            // No value needs excluding here: negation only flips the sign, and 0.0 becomes -0.0.
            return Constant::floating(-std::get<1>(operand.value));
        case K::Bool:
            if (op != Opcode::Not) return std::nullopt;
            return Constant::boolean(!std::get<4>(operand.value));
        default: return std::nullopt;
    }
}

}  // namespace zorv
