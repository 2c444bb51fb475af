// Constants, stack shuffles, Int arithmetic behind overflow and divisor
// checks, comparisons and the Bool operators.
#include <bit>
#include <climits>

#include "jit/stored_back.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// Null and Float entries are not words: they fail the kind checks that translate_arith makes with
// this, even though a Null is carried as the constant 0.
bool is_word(EntryKind kind) { return kind == EntryKind::Int || kind == EntryKind::Bool; }

// x86-64 add, sub, imul and cmp take at most a 32-bit immediate, sign-extended to 64 bits. A
// constant outside that range, such as 1 << 31, has to be loaded into a register first.
bool fits_imm32(const StackEntry& entry) {
    return entry.constant && *entry.constant >= INT32_MIN && *entry.constant <= INT32_MAX;
}

void push(TranslationState& s, StackEntry entry) { s.stack.push_back(std::move(entry)); }

// Constants take a register only where an instruction needs one.
StackEntry constant_entry(EntryKind kind, int64_t value) {
    // A lazy entry has a value but no register yet, so pushing a constant emits no code.
    // Arithmetic can then fold it in as an immediate or choose a cheaper division for it.
    StackEntry entry;
    entry.kind = kind;
    entry.lazy = true;
    entry.constant = value;
    return entry;
}

Status<std::string> load_const(TranslationState& s, size_t pc, const Instruction& ins) {
    // The index comes from the bytecode, so it is checked before it is used on the constant table.
    if (ins.a >= s.chunk.constants.size()) return fail("Invalid constant index: " + std::to_string(ins.a));
    const Constant& constant = s.chunk.constants[ins.a];
    switch (constant.kind()) {
        case Constant::Kind::Int: push(s, constant_entry(EntryKind::Int, std::get<int64_t>(constant.value))); break;
        case Constant::Kind::Bool: push(s, constant_entry(EntryKind::Bool, std::get<bool>(constant.value))); break;
        case Constant::Kind::None: push(s, constant_entry(EntryKind::Null, 0)); break;
        case Constant::Kind::Float:
            if (s.mode == UnitMode::Direct) return fail(std::string("constant is not an Int or Bool"));
            // The double travels as its raw 64 bits in the same constant field as an Int, so the
            // entry's kind alone tells how to read them.
            push(s, constant_entry(EntryKind::Float, std::bit_cast<int64_t>(std::get<double>(constant.value))));
            break;
        default:
            if (s.mode == UnitMode::Direct) return fail(std::string("constant is not an Int or Bool"));
            // Compiled code has no word for the remaining constants. A load that
            // text_argument_load takes over needs nothing more here; any other ends the compiled
            // path at this instruction.
            if (text_argument_load(s, pc)) break;
            exit_here(s, pc);
    }
    return Unit{};
}

// Whether both operands read one register (`v + v`, or a Dup's `x + x`).
bool same_register(const StackEntry& a, const StackEntry& b) {
    // Once either operand is a variable, the variable numbers decide. A variable against a
    // temporary compares unequal, since the temporary's number is negative.
    if (a.var >= 0 || b.var >= 0) return a.var == b.var;
    return !a.lazy && !b.lazy && a.reg.isValid() && b.reg.isValid() && a.reg.id() == b.reg.id();
}

// `x + y`, `x - y` computed in the register of x where x is a variable the
// next instruction stores the result back into (`v = v + y`) or a
// temporary nothing else holds. An overflow's exit first takes y back off
// (the wrapped result less y is x again). A frameless unit's failure needs
// no undoing, its caller running the call again from its arguments (which
// a variable it stores or a temporary is none of): there `*` goes in
// place too.
bool compute_in_place(TranslationState& s, size_t pc, Opcode op) {
    StackEntry b = s.stack.back();
    StackEntry a = s.stack[s.stack.size() - 2];
    // A wrapped product cannot be turned back into x, so `*` goes in place only where no undo is
    // needed. With `v + v` the undo would subtract a register that the add has already
    // overwritten, so that case takes a fresh register in add_sub_mul.
    if ((op == O::Mul && !frameless(s.mode)) || same_register(a, b)) return false;
    // Both operands come off while the two queries look at the stack, so that they see what else
    // remains there. They go back before any return of false, because add_sub_mul then starts over
    // from the same stack.
    s.stack.resize(s.stack.size() - 2);
    int var = jit_stored_back_var(s, pc, a, EntryKind::Int);
    bool temporary = var < 0 && a.kind == EntryKind::Int && jit_temporary_free(s, a);
    s.stack.push_back(a);
    s.stack.push_back(b);
    if (var < 0 && !temporary) return false;
    auto& cc = s.cc;
    // The exit is requested while x and y are both on the stack, since the VM repeats the whole
    // instruction from there. Only then are they dropped for the result.
    asmjit::Label overflow = side_exit(s, pc);
    s.stack.resize(s.stack.size() - 2);
    x86::Gp reg = var >= 0 ? s.vars[static_cast<size_t>(var)].reg : a.reg;
    // Loaded before the operation is emitted, because the same operand serves the undo in the exit
    // stub.
    asmjit::Operand by = fits_imm32(b) ? asmjit::Operand(asmjit::imm(*b.constant)) : asmjit::Operand(entry_value(s, b));
    switch (op) {
        case O::Add:
            if (by.isImm()) cc.add(reg, by.as<asmjit::Imm>()); else cc.add(reg, by.as<x86::Gp>());
            break;
        case O::Sub:
            if (by.isImm()) cc.sub(reg, by.as<asmjit::Imm>()); else cc.sub(reg, by.as<x86::Gp>());
            break;
        default:
            if (by.isImm()) cc.imul(reg, reg, by.as<asmjit::Imm>()); else cc.imul(reg, by.as<x86::Gp>());
            break;
    }
    if (!frameless(s.mode)) {
        // This must still be the stub side_exit made above, so no other exit may be added in
        // between. Example: INT64_MAX + 1 wraps to INT64_MIN, and taking 1 off again gives
        // INT64_MAX; for a subtraction the stub adds y instead.
        ExitStub& stub = s.exits.back();
        stub.undo_var = reg;
        stub.undo_by = by;
        stub.undo_adds = op == O::Sub;
    }
    cc.jo(overflow);
    if (var >= 0) {
        push(s, jit_stored_back_entry(s, pc, var));
        return true;
    }
    StackEntry out;
    out.kind = EntryKind::Int;
    out.reg = reg;
    push(s, out);
    return true;
}

// + - * with the overflow check; the exit keeps both operands.
void add_sub_mul(TranslationState& s, size_t pc, Opcode op) {
    if (compute_in_place(s, pc, op)) return;
    // Taken before the pops, so the exit sees both operands. The result gets its own register,
    // which leaves x and y intact and makes an undo unnecessary.
    asmjit::Label overflow = side_exit(s, pc);
    StackEntry b = s.stack.back();
    s.stack.pop_back();
    StackEntry a = s.stack.back();
    s.stack.pop_back();
    StackEntry out = new_entry(s, EntryKind::Int);
    auto& cc = s.cc;
    cc.mov(out.reg, entry_value(s, a));
    bool imm = fits_imm32(b);
    switch (op) {
        case O::Add:
            if (imm) cc.add(out.reg, asmjit::imm(*b.constant)); else cc.add(out.reg, entry_value(s, b));
            break;
        case O::Sub:
            if (imm) cc.sub(out.reg, asmjit::imm(*b.constant)); else cc.sub(out.reg, entry_value(s, b));
            break;
        default:
            if (imm) cc.imul(out.reg, out.reg, asmjit::imm(*b.constant)); else cc.imul(out.reg, entry_value(s, b));
            break;
    }
    cc.jo(overflow);
    push(s, out);
}

// The quotient is the high 64 bits of x * multiplier, shifted right by shift, plus 1 if negative.
// For d = 10 the multiplier is 0x6666666666666667, just over 0.4 * 2^64, and the shift is 2, which
// makes 0.4 / 4 = 0.1.
struct Magic {
    int64_t multiplier;
    int shift;
};

// The multiplier and shift that turn a signed division by `d`
// (2 <= |d| < 2^62) into a high multiply.
Magic signed_magic(int64_t d) {
    const uint64_t two63 = uint64_t{1} << 63;
    uint64_t ad = d < 0 ? static_cast<uint64_t>(-d) : static_cast<uint64_t>(d);
    uint64_t t = two63 + (static_cast<uint64_t>(d) >> 63);
    // The largest magnitude in range that leaves remainder ad - 1, the hardest case for the
    // rounding. For d = 10, 2^63 % 10 is 8, so this is 2^63 - 9, which ends in 9.
    uint64_t anc = t - 1 - t % ad;
    int p = 63;
    uint64_t q1 = two63 / anc, r1 = two63 - q1 * anc, q2 = two63 / ad, r2 = two63 - q2 * ad, delta = 0;
    // Looks for the smallest p whose rounded-up 2^p / ad is exact enough for every dividend. q1,
    // r1 and q2, r2 are the quotient and remainder of 2^p by anc and by ad; doubling them each
    // round avoids 128-bit arithmetic.
    do {
        ++p;
        q1 *= 2;
        r1 *= 2;
        if (r1 >= anc) { ++q1; r1 -= anc; }
        q2 *= 2;
        r2 *= 2;
        if (r2 >= ad) { ++q2; r2 -= ad; }
        delta = ad - r2;
    } while (q1 < delta || (q1 == delta && r1 == 0));
    // q2 + 1 can reach 2^63 or more and then reads as negative here; emit_constant_division makes
    // up for that by adding x.
    auto m = static_cast<int64_t>(q2 + 1);
    return {d < 0 ? -m : m, p - 64};
}

// x / 2^k or x % 2^k (rounded toward zero) by shifts: the sign's low k
// bits are added first, so a negative x rounds up as the division does.
void emit_power_division(x86::Compiler& cc, x86::Gp out, x86::Gp x, int k, bool remainder) {
    // k must be at least 1, as a shift by 64 would count as 0. Example with k = 2 and x = -7: the
    // bias is 3, the sum -4, the quotient -1, and the remainder -7 - (-4) = -3.
    x86::Gp q = cc.newInt64();
    cc.mov(q, x);
    cc.sar(q, 63);
    cc.shr(q, 64 - k);
    cc.add(q, x);
    cc.sar(q, k);
    if (!remainder) {
        cc.mov(out, q);
        return;
    }
    cc.shl(q, k);
    cc.mov(out, x);
    cc.sub(out, q);
}

// x / d or x % d for a constant d by a multiply with its reciprocal.
bool emit_constant_division(x86::Compiler& cc, x86::Gp out, x86::Gp x, int64_t d, bool remainder) {
    // INT64_MIN has no positive counterpart, so it is turned away before the negation below. On
    // false nothing has been emitted, and div_mod goes on to idiv.
    if (d == INT64_MIN || d == INT64_MAX) return false;
    // Negative powers of two do not come here; -8, for instance, goes through the multiplier
    // below.
    if (d >= 2 && d < (int64_t{1} << 62) && (d & (d - 1)) == 0) {
        emit_power_division(cc, out, x, std::countr_zero(static_cast<uint64_t>(d)), remainder);
        return true;
    }
    int64_t ad = d < 0 ? -d : d;
    if (ad < 2 || ad >= (int64_t{1} << 62)) return false;
    Magic magic = signed_magic(d);
    x86::Gp lo = cc.newInt64(), hi = cc.newInt64(), m = cc.newInt64(), sign = cc.newInt64();
    cc.mov(m, asmjit::imm(magic.multiplier));
    // The widening multiply overwrites lo with the low half of the product, so it works on a copy;
    // x is read again below.
    cc.mov(lo, x);
    cc.imul(hi, lo, m);
    // The multiplier's sign differs from the divisor's when it did not fit in 63 bits, which makes
    // it off by 2^64. In the high half that amounts to exactly one x.
    if (d > 0 && magic.multiplier < 0) cc.add(hi, x);
    if (d < 0 && magic.multiplier > 0) cc.sub(hi, x);
    if (magic.shift > 0) cc.sar(hi, magic.shift);
    // The shift rounds down while the division rounds toward zero, so a negative quotient gets 1
    // added. For -25 / 10 the high half is -11, the shift gives -3, and the result is -2.
    cc.mov(sign, hi);
    cc.shr(sign, 63);
    cc.add(hi, sign);
    if (!remainder) {
        cc.mov(out, hi);
        return true;
    }
    // The remainder is x - quotient * d; for -25 % 10 that is -25 + 20 = -5, with the sign of x.
    if (d >= INT32_MIN && d <= INT32_MAX) {
        cc.imul(hi, hi, asmjit::imm(d));
    } else {
        cc.mov(m, asmjit::imm(d));
        cc.imul(hi, m);
    }
    cc.mov(out, x);
    cc.sub(out, hi);
    return true;
}

// Division and remainder: a zero divisor and INT64_MIN / -1 exit, so the
// VM gives its own error or answer.
void div_mod(TranslationState& s, size_t pc, Opcode op) {
    auto& cc = s.cc;
    StackEntry b = s.stack.back();
    StackEntry a = s.stack[s.stack.size() - 2];
    std::optional<int64_t> divisor = b.constant;
    // A constant other than 0 and -1 can hit neither failing case, so it needs no exit and no
    // run-time test. The constants 0 and -1 keep both, and the two multiply paths below refuse
    // them.
    bool safe_constant = divisor && *divisor != 0 && *divisor != -1;
    asmjit::Label guard = safe_constant ? asmjit::Label() : side_exit(s, pc);
    s.stack.pop_back();
    s.stack.pop_back();
    StackEntry out = new_entry(s, EntryKind::Int);
    x86::Gp x = entry_value(s, a);
    if (op == O::Mod && divisor && emit_mersenne_remainder(cc, out.reg, x, *divisor)) {
        push(s, out);
        return;
    }
    if (divisor && emit_constant_division(cc, out.reg, x, *divisor, op == O::Mod)) {
        push(s, out);
        return;
    }
    x86::Gp y = entry_value(s, b);
    if (!safe_constant) {
        asmjit::Label ok = cc.newLabel();
        cc.test(y, y);
        cc.jz(guard);
        // The dividend is compared with INT64_MIN only when the divisor is -1. Both cases must be
        // caught before idiv, which raises a processor fault on them.
        cc.cmp(y, -1);
        cc.jne(ok);
        x86::Gp min = cc.newInt64();
        cc.mov(min, asmjit::imm(INT64_MIN));
        cc.cmp(x, min);
        cc.je(guard);
        cc.bind(ok);
    }
    x86::Gp lo = cc.newInt64(), hi = cc.newInt64();
    cc.mov(lo, x);
    // idiv divides the 128-bit pair hi:lo, so the sign of x has to fill hi. It leaves the quotient
    // in lo and the remainder in hi.
    cc.cqo(hi, lo);
    cc.idiv(hi, lo, y);
    cc.mov(out.reg, op == O::Div ? lo : hi);
    push(s, out);
}

// The orderings use the signed conditions, as Ints are signed. The default stands for
// GreaterEqual, the one comparison left over in translate_arith's switch.
x86::CondCode condition_of(Opcode op) {
    switch (op) {
        case O::Equal: return x86::CondCode::kE;
        case O::NotEqual: return x86::CondCode::kNE;
        case O::LessThan: return x86::CondCode::kL;
        case O::GreaterThan: return x86::CondCode::kG;
        case O::LessEqual: return x86::CondCode::kLE;
        default: return x86::CondCode::kGE;
    }
}

// A comparison that a conditional jump follows at once leaves only the
// flags; the jump branches on them and makes the Bool only if needed.
void compare(TranslationState& s, size_t pc, Opcode op) {
    StackEntry b = s.stack.back();
    s.stack.pop_back();
    StackEntry a = s.stack.back();
    s.stack.pop_back();
    auto& cc = s.cc;
    // Must come before the cmp: it may zero a register with xor, which would destroy the flags.
    StackEntry out = comparison_result(s, pc);
    if (fits_imm32(b))
        cc.cmp(entry_value(s, a), asmjit::imm(*b.constant));
    else
        cc.cmp(entry_value(s, a), entry_value(s, b));
    push_comparison(s, std::move(out), condition_of(op));
}

// And/Or of two words by truthiness (0 is false), a Bool either way.
void logic(TranslationState& s, Opcode op) {
    StackEntry b = s.stack.back();
    s.stack.pop_back();
    StackEntry a = s.stack.back();
    s.stack.pop_back();
    auto& cc = s.cc;
    StackEntry out = new_entry(s, EntryKind::Bool);
    x86::Gp other = cc.newInt64();
    // setne writes just the low byte, so both registers are zeroed first. Reducing each operand to
    // 0 or 1 is what makes the bitwise step right: 2 And 1 would otherwise give 0.
    cc.xor_(out.reg.r32(), out.reg.r32());
    cc.xor_(other.r32(), other.r32());
    cc.test(entry_value(s, a), entry_value(s, a));
    cc.setne(out.reg.r8());
    cc.test(entry_value(s, b), entry_value(s, b));
    cc.setne(other.r8());
    if (op == O::And) cc.and_(out.reg, other); else cc.or_(out.reg, other);
    push(s, out);
}

}  // namespace

StackEntry comparison_result(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    // A jump that starts a block can be reached from elsewhere, with no compare just before it, so
    // it needs a real Bool on the stack rather than flags.
    bool fused = pc + 1 < s.end && !s.blocks.count(pc + 1) &&
                 (code[pc + 1].op == O::JumpIfFalse || code[pc + 1].op == O::JumpIfTrue);
    StackEntry out;
    out.kind = EntryKind::Bool;
    out.flags = x86::CondCode::kE;  // a placeholder until the compare is made
    if (!fused) {
        out.flags.reset();
        out.reg = s.cc.newInt64();
        s.cc.xor_(out.reg.r32(), out.reg.r32());
    }
    return out;
}

void push_comparison(TranslationState& s, StackEntry out, x86::CondCode when) {
    // Whether flags is set carries comparison_result's choice over to here. The caller emits its
    // compare between the two calls, with nothing after it that changes the flags.
    if (out.flags)
        out.flags = when;
    else
        s.cc.set(when, out.reg.r8());
    s.stack.push_back(std::move(out));
}

bool emit_mersenne_remainder(x86::Compiler& cc, x86::Gp out, x86::Gp x, int64_t c) {
    // Takes divisors of the form 2^k - 1 with k from 8 to 62, such as 255 or 2^31 - 1. For others
    // it returns false before emitting anything.
    if (c < 255) return false;
    uint64_t next = static_cast<uint64_t>(c) + 1;
    if (next & (next - 1)) return false;
    int k = __builtin_ctzll(next);
    if (k < 8 || k > 62) return false;
    // Fold the magnitude: m = (m & c) + (m >> k) keeps m mod c, each round
    // shrinking the bound F until it is below 2c.
    int rounds = 0;
    // bound starts at the largest 64-bit value and follows the worst case of each fold. For c =
    // 2^31 - 1 it falls to 5 * 2^31 - 2, then to 2^31 + 3, which is below 2c, so two rounds do.
    for (uint64_t bound = ~uint64_t{0}; rounds == 0 || bound >= 2 * static_cast<uint64_t>(c); ++rounds)
        bound = (bound >> k) + static_cast<uint64_t>(c);
    x86::Gp sign = cc.newInt64(), m = cc.newInt64(), high = cc.newInt64(), mask = cc.newInt64();
    x86::Gp reduced = cc.newInt64();
    // sign is 0 or -1, and xor then sub with it negates a negative x. INT64_MIN becomes 2^63,
    // which is right as an unsigned number, hence the logical shift in the folds.
    cc.mov(sign, x);
    cc.sar(sign, 63);
    cc.mov(m, x);
    cc.xor_(m, sign);
    cc.sub(m, sign);
    cc.mov(mask, asmjit::imm(c));
    for (int i = 0; i < rounds; ++i) {
        cc.mov(high, m);
        cc.shr(high, k);
        cc.and_(m, mask);
        cc.add(m, high);
    }
    cc.mov(reduced, m);
    cc.sub(reduced, mask);
    // m is below 2c here, so one conditional subtraction finishes it, and m equal to c becomes 0.
    // The sign then goes back on: with c = 255, -1000 folds to 232 + 3 = 235 and ends as -235.
    cc.cmp(m, mask);
    cc.cmovae(m, reduced);
    cc.xor_(m, sign);
    cc.sub(m, sign);
    cc.mov(out, m);
    return true;
}

Status<std::string> translate_arith(TranslationState& s, size_t pc, const Instruction& ins) {
    if (ins.op == O::LoadConst) return load_const(s, pc, ins);
    size_t need = ins.op == O::Pop || ins.op == O::Dup || ins.op == O::Negate || ins.op == O::Not ? 1 : 2;
    // Everything below reads the top entries without looking at the depth again.
    if (s.stack.size() < need) return fail(std::string(ins.op == O::Dup ? "Stack empty" : "Stack underflow"));
    const StackEntry& top = s.stack.back();
    if (ins.op == O::Pop) {
        // Popping a callee is left to the VM unless it is the unit's own function, as is copying
        // one with Dup.
        if (top.kind == EntryKind::Callee && !top.self_callee) {
            exit_here(s, pc);
            return Unit{};
        }
        s.stack.pop_back();
        return Unit{};
    }
    if (ins.op == O::Dup) {
        if (top.kind == EntryKind::Callee) {
            exit_here(s, pc);
            return Unit{};
        }
        s.stack.push_back(top);
        return Unit{};
    }
    if (ins.op == O::Negate && top.kind == EntryKind::Float && s.mode != UnitMode::Direct) {
        float_negate(s);
        return Unit{};
    }
    if (ins.op == O::Negate || ins.op == O::Not) {
        EntryKind want = ins.op == O::Negate ? EntryKind::Int : EntryKind::Bool;
        if (top.kind != want) {
            // The same split holds throughout: in Direct mode an unhandled kind fails the
            // translation, while in other modes the code exits at this instruction and the VM
            // carries on.
            if (s.mode == UnitMode::Direct) return fail(std::string("operand is not of the kind the code handles"));
            exit_here(s, pc);
            return Unit{};
        }
        asmjit::Label overflow = ins.op == O::Negate ? side_exit(s, pc) : asmjit::Label();
        // Copied because top refers into the stack and the pop ends that entry.
        StackEntry operand = top;
        s.stack.pop_back();
        StackEntry out = new_entry(s, want);
        s.cc.mov(out.reg, entry_value(s, operand));
        if (ins.op == O::Negate) {
            s.cc.neg(out.reg);
            // neg overflows for INT64_MIN alone, whose negation does not fit.
            s.cc.jo(overflow);
        } else {
            // Flipping the lowest bit negates a Bool because Bools are held as exactly 0 or 1.
            s.cc.xor_(out.reg, 1);
        }
        push(s, out);
        return Unit{};
    }
    if (operator_leaf_call(s, pc, ins)) return Unit{};
    EntryKind a = s.stack[s.stack.size() - 2].kind, b = top.kind;
    bool ints = a == EntryKind::Int && b == EntryKind::Int;
    bool floats = !ints && is_number(a) && is_number(b) && s.mode != UnitMode::Direct;
    if (floats && ins.op != O::And && ins.op != O::Or) {
        float_binary(s, pc, ins.op);
        return Unit{};
    }
    bool ok = false;
    switch (ins.op) {
        case O::Add: case O::Sub: case O::Mul: case O::Div: case O::Mod:
        case O::LessThan: case O::GreaterThan: case O::LessEqual: case O::GreaterEqual:
            ok = ints;
            break;
        // Equality needs two words of one kind, so an Int against a Bool is not compared as raw
        // words here; And and Or may mix the two, since they go by truthiness.
        case O::Equal: case O::NotEqual: ok = is_word(a) && a == b; break;
        default: ok = is_word(a) && is_word(b); break;  // And, Or
    }
    if (!ok) {
        if (s.mode == UnitMode::Direct) return fail(std::string("operands are not of the kinds the code handles"));
        exit_here(s, pc);
        return Unit{};
    }
    switch (ins.op) {
        case O::Add: case O::Sub: case O::Mul: add_sub_mul(s, pc, ins.op); break;
        case O::Div: case O::Mod: div_mod(s, pc, ins.op); break;
        case O::And: case O::Or: logic(s, ins.op); break;
        default: compare(s, pc, ins.op); break;
    }
    return Unit{};
}

}  // namespace zorv
