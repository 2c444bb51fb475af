// Floats as unboxed doubles: arithmetic and comparisons of two numbers of
// which one at least is a Float, by the handlers' rules (an Int operand
// becomes a double first), and the math builtins computed inline. Results
// stay in vector registers until a word is needed.
#include <algorithm>
#include <bit>
#include <optional>
#include <set>
#include <string_view>

#include "jit/helpers.hpp"
#include "jit/stored_back.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

bool host_rounds() {
    return host_has_sse4_1();
}

// A number as a double in a vector register of its own.
x86::Xmm double_of(TranslationState& s, const StackEntry& entry) {
    auto& cc = s.cc;
    x86::Xmm out = cc.newXmmSd();
    if (entry.in_vec) {
        cc.movapd(out, entry.vec);
    } else if (entry.var >= 0 && s.vars[static_cast<size_t>(entry.var)].kind == EntryKind::Float) {
        cc.movapd(out, s.vars[static_cast<size_t>(entry.var)].vec);
    } else if (entry.var < 0 && entry.lazy) {
        double value = entry.kind == EntryKind::Float ? std::bit_cast<double>(*entry.constant)
                                                      : static_cast<double>(*entry.constant);
        cc.movsd(out, cc.newDoubleConst(asmjit::ConstPoolScope::kLocal, value));
    } else if (entry.kind == EntryKind::Float) {
        cc.movq(out, entry_value(s, entry));
    } else {
        // Breaks the conversion's dependence on the register's old value.
        cc.xorps(out, out);
        cc.cvtsi2sd(out, entry_value(s, entry));
    }
    return out;
}

// A number as a double the code only reads: a Float variable or result
// is read in its own register.
x86::Xmm read_double(TranslationState& s, const StackEntry& entry) {
    if (entry.var >= 0 && s.vars[static_cast<size_t>(entry.var)].kind == EntryKind::Float)
        return s.vars[static_cast<size_t>(entry.var)].vec;
    if (entry.var < 0 && entry.in_vec) return entry.vec;
    return double_of(s, entry);
}

bool holds_vec(const StackEntry& entry, x86::Xmm vec) { return entry.in_vec && entry.vec.id() == vec.id(); }

// Whether nothing the code may still read holds `vec` once its entry is
// popped: no entry on the stack (a Dup's copy), no variable (a parameter
// an inlined body shares), no snapshot an exit of a run leaves with.
bool vec_free(const TranslationState& s, x86::Xmm vec) {
    for (const StackEntry& entry : s.stack)
        if (holds_vec(entry, vec)) return false;
    for (const SlotRegister& var : s.vars)
        if (var.vec.isVirtReg() && var.vec.id() == vec.id()) return false;
    if (s.exit_before)
        for (const StackEntry& entry : s.exit_before->second)
            if (holds_vec(entry, vec)) return false;
    return !s.inline_out || !holds_vec(*s.inline_out, vec);
}

// A constant operand as its double in the constant pool, which the
// vector instructions read in place (none for a zero, which a divisor's
// test needs in a register).
std::optional<x86::Mem> constant_double(TranslationState& s, const StackEntry& entry) {
    if (entry.var >= 0 || !entry.lazy || !entry.constant || !is_number(entry.kind)) return std::nullopt;
    double value = entry.kind == EntryKind::Float ? std::bit_cast<double>(*entry.constant)
                                                  : static_cast<double>(*entry.constant);
    if (value == 0.0) return std::nullopt;
    return s.cc.newDoubleConst(asmjit::ConstPoolScope::kLocal, value);
}

// A number as a double the arithmetic may overwrite: a Float result held
// by nothing else is taken over instead of copied.
x86::Xmm scratch_double(TranslationState& s, const StackEntry& entry) {
    if (entry.var < 0 && entry.in_vec && vec_free(s, entry.vec)) return entry.vec;
    return double_of(s, entry);
}

StackEntry vec_entry(x86::Xmm vec) {
    StackEntry entry;
    entry.kind = EntryKind::Float;
    entry.in_vec = true;
    entry.vec = vec;
    return entry;
}

StackEntry pop(TranslationState& s) {
    StackEntry entry = s.stack.back();
    s.stack.pop_back();
    return entry;
}

// A zero divisor (either sign) exits, so the VM raises its own error.
void exit_on_zero(TranslationState& s, asmjit::Label exit, x86::Xmm divisor) {
    x86::Xmm zero = s.cc.newXmmSd();
    s.cc.xorps(zero, zero);
    s.cc.ucomisd(divisor, zero);
    asmjit::Label nonzero = s.cc.newLabel();
    s.cc.jp(nonzero);  // NaN is no zero
    s.cc.je(exit);
    s.cc.bind(nonzero);
}

// A divisor known not to be zero: a constant other than zero (either sign).
bool nonzero_constant(const StackEntry& entry) {
    if (entry.var >= 0 || !entry.lazy || !entry.constant) return false;
    if (entry.kind == EntryKind::Int) return *entry.constant != 0;
    return (std::bit_cast<uint64_t>(*entry.constant) << 1) != 0;
}

// An Int divisor is tested as the word it is: zero is its only value that
// converts to a zero double.
void exit_on_int_zero(TranslationState& s, asmjit::Label exit, const StackEntry& divisor) {
    x86::Gp word = entry_value(s, divisor);
    s.cc.test(word, word);
    s.cc.jz(exit);
}

void arithmetic(TranslationState& s, size_t pc, Opcode op) {
    auto& cc = s.cc;
    asmjit::Label exit = op == O::Div || op == O::Mod ? side_exit(s, pc) : asmjit::Label();
    StackEntry b = pop(s);
    StackEntry a = pop(s);
    bool int_divisor = op == O::Div && b.kind == EntryKind::Int && !nonzero_constant(b);
    if (int_divisor) exit_on_int_zero(s, exit, b);
    int into = op == O::Mod ? -1 : jit_stored_back_var(s, pc, a, EntryKind::Float);
    x86::Xmm x = into >= 0 ? s.vars[static_cast<size_t>(into)].vec : scratch_double(s, a);
    if (std::optional<x86::Mem> constant = op == O::Mod ? std::nullopt : constant_double(s, b)) {
        switch (op) {
            case O::Add: cc.addsd(x, *constant); break;
            case O::Sub: cc.subsd(x, *constant); break;
            case O::Mul: cc.mulsd(x, *constant); break;
            default: cc.divsd(x, *constant); break;
        }
        s.stack.push_back(into >= 0 ? jit_stored_back_entry(s, pc, into) : vec_entry(x));
        return;
    }
    x86::Xmm y = read_double(s, b);
    switch (op) {
        case O::Add: cc.addsd(x, y); break;
        case O::Sub: cc.subsd(x, y); break;
        case O::Mul: cc.mulsd(x, y); break;
        case O::Div:
            if (!int_divisor && !nonzero_constant(b)) exit_on_zero(s, exit, y);
            cc.divsd(x, y);
            break;
        default: {
            exit_on_zero(s, exit, y);
            x86::Gp left = cc.newInt64(), right = cc.newInt64(), out = cc.newInt64();
            move_to_word(s, left, x);
            move_to_word(s, right, y);
            call_helper(s, reinterpret_cast<const void*>(&jit_float_mod), {left, right}, &out);
            StackEntry result = new_entry(s, EntryKind::Float);
            cc.mov(result.reg, out);
            s.stack.push_back(result);
            return;
        }
    }
    s.stack.push_back(into >= 0 ? jit_stored_back_entry(s, pc, into) : vec_entry(x));
}

// Ordered comparisons false for NaN: `a < b` is tested as `b > a`, whose
// "above" condition an unordered result never meets.
void ordered(TranslationState& s, size_t pc, Opcode op) {
    auto& cc = s.cc;
    StackEntry b = pop(s);
    StackEntry a = pop(s);
    bool swapped = op == O::LessThan || op == O::LessEqual;
    x86::CondCode when = op == O::LessThan || op == O::GreaterThan ? x86::CondCode::kA : x86::CondCode::kAE;
    // The constant side read in place, the comparison turned round to
    // keep it second.
    std::optional<x86::Mem> constant = constant_double(s, swapped ? a : b);
    x86::Xmm x = read_double(s, swapped ? b : a);
    x86::Xmm y = constant ? x86::Xmm() : read_double(s, swapped ? a : b);
    StackEntry out = comparison_result(s, pc);
    if (constant) cc.ucomisd(x, *constant); else cc.ucomisd(x, y);
    push_comparison(s, std::move(out), when);
}

// Equality of numbers is the VM's: NaN equals nothing, infinities only
// themselves, other values within the double epsilon.
void equality(TranslationState& s, Opcode op) {
    auto& cc = s.cc;
    StackEntry b = pop(s);
    StackEntry a = pop(s);
    x86::Gp left = cc.newInt64(), right = cc.newInt64();
    move_to_word(s, left, read_double(s, a));
    move_to_word(s, right, read_double(s, b));
    StackEntry out = new_entry(s, EntryKind::Bool);
    call_helper(s, reinterpret_cast<const void*>(&jit_float_equal), {left, right}, &out.reg);
    if (op == O::NotEqual) cc.xor_(out.reg, 1);
    s.stack.push_back(out);
}

}  // namespace

bool is_number(EntryKind kind) { return kind == EntryKind::Int || kind == EntryKind::Float; }

void float_binary(TranslationState& s, size_t pc, Opcode op) {
    switch (op) {
        case O::Add: case O::Sub: case O::Mul: case O::Div: case O::Mod: arithmetic(s, pc, op); break;
        case O::Equal: case O::NotEqual: equality(s, op); break;
        default: ordered(s, pc, op); break;
    }
}

void float_negate(TranslationState& s) {
    StackEntry operand = pop(s);
    StackEntry out = new_entry(s, EntryKind::Float);
    s.cc.mov(out.reg, entry_value(s, operand));
    s.cc.btc(out.reg, 63);
    s.stack.push_back(out);
}

bool jit_float_result_builtin(const std::string& name) {
    static const std::set<std::string_view> kFloats = {"to_float", "abs", "sqrt", "pow", "floor", "ceil", "round",
                                                       "min", "max", "sin", "cos", "tan", "log", "exp"};
    return kFloats.count(name) > 0;
}

bool inline_builtin_name(const std::string& name) {
    return name == "sqrt" || name == "abs" || (name == "floor" && host_rounds()) || name == "to_float" ||
           name == "sin" || name == "cos";
}

namespace {

// Whether `ins` loads the name `push` (or `append`).
bool loads_push(const BytecodeChunk& chunk, const Instruction& ins) {
    if ((ins.op != O::LoadVar && ins.op != O::LoadGlobal) || ins.a >= chunk.names.size()) return false;
    const std::string& name = chunk.names[ins.a]->text;
    return name == "push" || name == "append";
}

}  // namespace

bool jit_push_into_slot_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    if (pc + 5 >= code.size() || code[pc].op != O::LoadLocal) return false;
    const Instruction& value = code[pc + 1];
    const Instruction& load = code[pc + 2];
    Constant::Kind kind = value.op == O::LoadConst && value.a < chunk.constants.size()
                              ? chunk.constants[value.a].kind()
                              : Constant::Kind::String;
    bool word = kind == Constant::Kind::Int || kind == Constant::Kind::Float || kind == Constant::Kind::Bool ||
                kind == Constant::Kind::None;
    bool simple = value.op == O::LoadLocal || word;
    bool named = loads_push(chunk, load);
    bool other_slot = value.op != O::LoadLocal || value.a != code[pc].a;
    return simple && named && other_slot && code[pc + 3].op == O::Call && code[pc + 3].a == 2 &&
           code[pc + 4].op == O::StoreLocal && code[pc + 4].a == code[pc].a && code[pc + 5].op == O::Pop;
}

namespace {

// The scan of jit_push_expression_end; `inner` gets the name loads of the
// pushes a chain makes before its last (`a = push(push(a, x), y)`).
size_t push_expression_end(const BytecodeChunk& chunk, size_t pc, std::vector<size_t>* inner) {
    constexpr uint32_t kMostPushedItems = 8;
    const auto& code = chunk.instructions;
    if (pc >= code.size() || code[pc].op != O::LoadLocal) return 0;
    int64_t height = 0;
    bool chained = false, made = false;
    for (size_t i = pc + 1; i < code.size() && i <= pc + kLongestPushExpression; ++i) {
        const Instruction& ins = code[i];
        // A builtin the code computes on a word (`to_float(s)`): its Call takes the word.
        bool inline_call = (ins.op == O::LoadVar || ins.op == O::LoadGlobal) && height >= 1 &&
                           ins.a < chunk.names.size() && inline_builtin_name(chunk.names[ins.a]->text) &&
                           i + 1 < code.size() && code[i + 1].op == O::Call && code[i + 1].a == 1;
        if (inline_call) {
            ++i;
            continue;
        }
        if (height == 1 && (ins.op == O::LoadVar || ins.op == O::LoadGlobal)) {
            bool simple = i == pc + 2 && jit_push_into_slot_at(chunk, pc);
            bool called = i + 1 < code.size() && code[i + 1].op == O::Call && code[i + 1].a == 2;
            bool stores = called && i + 3 < code.size() && code[i + 2].op == O::StoreLocal &&
                          code[i + 2].a == code[pc].a && code[i + 3].op == O::Pop;
            if (!loads_push(chunk, ins) || !called) return 0;
            if (stores) return !simple && (i > pc + 2 || chained) && !(chained && made) ? i : 0;
            // Another push takes this one's array: the chain goes on from it.
            if (inner) inner->push_back(i);
            chained = true;
            height = 0;
            ++i;
            continue;
        }
        bool word_constant = ins.op == O::LoadConst && ins.a < chunk.constants.size() &&
                             (chunk.constants[ins.a].kind() == Constant::Kind::Int ||
                              chunk.constants[ins.a].kind() == Constant::Kind::Float ||
                              chunk.constants[ins.a].kind() == Constant::Kind::Bool);
        bool other_local = ins.op == O::LoadLocal && ins.a != code[pc].a;
        // An element of another slot's container takes the key's place.
        bool other_element = ins.op == O::IndexGetInPlace && ins.a != code[pc].a && height >= 1;
        bool binary = ins.op == O::Add || ins.op == O::Sub || ins.op == O::Mul || ins.op == O::Div || ins.op == O::Mod ||
                      ins.op == O::Equal || ins.op == O::NotEqual || ins.op == O::LessThan ||
                      ins.op == O::GreaterThan || ins.op == O::LessEqual || ins.op == O::GreaterEqual;
        // A literal of the words above, last before the push (`a = push(a, [i, x])`).
        bool literal = ins.op == O::MakeArray && ins.a >= 1 && ins.a <= kMostPushedItems &&
                       static_cast<int64_t>(ins.a) == height && i + 1 < code.size() &&
                       (code[i + 1].op == O::LoadVar || code[i + 1].op == O::LoadGlobal);
        if (word_constant || other_local) height += 1;
        else if (binary) height -= 1;
        else if (literal) height = 1, made = true;
        else if (ins.op != O::Negate && !other_element) return 0;
        if (height < 1) return 0;
    }
    return 0;
}

}  // namespace

// The value of `a = push(a, v)` computed from words in place of a plain
// load: Int, Float or Bool constants, other locals, their elements in
// place, arithmetic and the builtins computed inline (`to_float(s)`), or
// a small array literal of such words, with nothing else on the stack;
// or a chain of such pushes of words (`a = push(push(a, x), y)`). The
// index of the last push's name load, or 0.
size_t jit_push_expression_end(const BytecodeChunk& chunk, size_t pc) { return push_expression_end(chunk, pc, nullptr); }

std::vector<size_t> jit_push_chain_inner(const BytecodeChunk& chunk, size_t pc) {
    std::vector<size_t> inner;
    if (push_expression_end(chunk, pc, &inner) == 0) inner.clear();
    return inner;
}

bool jit_push_chain_call(const BytecodeChunk& chunk, size_t index) {
    const auto& code = chunk.instructions;
    if (index < 4 || index >= code.size() || code[index].op != O::Call || code[index].a != 2) return false;
    for (size_t back = 3; back <= kLongestPushExpression && back <= index; ++back) {
        std::vector<size_t> inner = jit_push_chain_inner(chunk, index - back);
        if (std::find(inner.begin(), inner.end(), index - 1) != inner.end()) return true;
    }
    return false;
}

size_t jit_push_element_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    if (pc >= code.size() || code[pc].op != O::LoadLocal) return 0;
    int64_t height = 0;
    for (size_t i = pc + 1; i + 4 < code.size() && i <= pc + kLongestPushExpression; ++i) {
        const Instruction& ins = code[i];
        if (ins.op == O::IndexGetInPlace) {
            bool pushed = height == 1 && ins.a != code[pc].a && loads_push(chunk, code[i + 1]) &&
                          code[i + 2].op == O::Call && code[i + 2].a == 2 && code[i + 3].op == O::StoreLocal &&
                          code[i + 3].a == code[pc].a && code[i + 4].op == O::Pop;
            return pushed ? i : 0;
        }
        bool int_constant = ins.op == O::LoadConst && ins.a < chunk.constants.size() &&
                            chunk.constants[ins.a].kind() == Constant::Kind::Int;
        // `len(b)` of another slot, measured where it lies, stands for its length.
        bool measured = (ins.op == O::LoadVar || ins.op == O::LoadGlobal) && i > pc + 1 &&
                        code[i - 1].op == O::LoadLocal && code[i - 1].a != code[pc].a && ins.a < chunk.names.size() &&
                        chunk.names[ins.a]->text == "len" && code[i + 1].op == O::Call && code[i + 1].a == 1;
        bool binary = ins.op == O::Add || ins.op == O::Sub || ins.op == O::Mul || ins.op == O::Div || ins.op == O::Mod;
        if (measured) ++i;
        else if (int_constant || (ins.op == O::LoadLocal && ins.a != code[pc].a)) height += 1;
        else if (binary) height -= 1;
        else if (ins.op != O::Negate) return 0;
        if (height < 1) return 0;
    }
    return 0;
}

bool jit_inlines_call(const BytecodeChunk& chunk, size_t index) {
    const auto& code = chunk.instructions;
    if (index == 0 || index >= code.size() || code[index].op != O::Call) return false;
    if (code[index].a == 2 && index >= 3 && jit_push_into_slot_at(chunk, index - 3)) return true;
    // The `to_string` and `push` calls of a text run are its helper's.
    const Instruction& callee = code[index - 1];
    bool text_call = (callee.op == O::LoadVar || callee.op == O::LoadGlobal) && callee.a < chunk.names.size() &&
                     (chunk.names[callee.a]->text == "to_string" || chunk.names[callee.a]->text == "push");
    if (text_call && jit_in_text_run(chunk, index)) return true;
    for (size_t back = 4; code[index].a == 2 && back <= 18 && back <= index; ++back)
        if (jit_push_expression_end(chunk, index - back) == index - 1) return true;
    if (jit_push_chain_call(chunk, index)) return true;
    for (size_t back = 4; code[index].a == 2 && back <= kLongestPushExpression + 2 && back <= index; ++back)
        if (jit_push_element_at(chunk, index - back) == index - 2) return true;
    // The push of a call's result, the call's own load three before it.
    for (size_t back = 4; code[index].a == 2 && back <= 21 && back <= index; ++back)
        if (jit_push_call_end(chunk, index - back) == index - 3) return true;
    if (code[index].a == 2) return false;
    if (code[index].a != 1) return false;
    const Instruction& load = code[index - 1];
    if (load.op != O::LoadVar && load.op != O::LoadGlobal) return false;
    if (load.a >= chunk.names.size()) return false;
    const std::string& name = chunk.names[load.a]->text;
    // A `for` loop's array slot goes into the loop's slot where it lies.
    // So does a global's inner array (translate_place_elements.cpp).
    bool inner = index >= 2 && jit_place_element_use_at(chunk, index - 2) && jit_global_place_index_at(chunk, index - 2);
    if (name == kForIterableName)
        return inner || (index >= 2 && (code[index - 2].op == O::LoadLocal || jit_iterated_array_at(chunk, index - 2)));
    // `len` of a slot's array, or of a global's, is measured where it lies.
    if (name == "len")
        return inner || (index >= 2 && (code[index - 2].op == O::LoadLocal || code[index - 2].op == O::LoadVar ||
                                         code[index - 2].op == O::LoadGlobal));
    return inline_builtin_name(name);
}

namespace {

// The operand whose text `name` is, so the check can take the VM's cache
// of the name (-1 when the text is not one of the chunk's names).
int64_t name_operand(const BytecodeChunk& chunk, const std::string& name) {
    for (size_t i = 0; i < chunk.names.size(); ++i)
        if (&chunk.names[i]->text == &name) return static_cast<int64_t>(i);
    return -1;
}

}  // namespace

bool emit_builtin_check(TranslationState& s, const std::string& name, bool global_only, asmjit::Label exit) {
    auto check = s.builtin_checks.find(name);
    if (check == s.builtin_checks.end()) return false;
    // A leaf's caller checked its builtins with its name.
    if (s.mode == UnitMode::Leaf) return true;
    auto& cc = s.cc;
    asmjit::Label checked = cc.newLabel();
    cc.cmp(check->second, asmjit::imm(0));
    cc.jne(checked);
    x86::Gp found = cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_names_builtin),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(&name)), asmjit::imm(global_only ? 1 : 0),
                 asmjit::imm(name_operand(s.chunk, name))},
                &found);
    cc.test(found, found);
    cc.jz(exit);
    cc.mov(check->second, asmjit::imm(1));
    cc.bind(checked);
    return true;
}

// At the load of a builtin's name whose Call(1) comes next with a number
// on top: checks the name still means the builtin (once, until something
// may have rebound it) and pushes the marker the call computes from.
bool emit_builtin_load(TranslationState& s, size_t pc, const std::string& name, bool global_only) {
    const auto& code = s.chunk.instructions;
    if (!inline_builtin_name(name) || s.stack.empty() || !is_number(s.stack.back().kind)) return false;
    if (pc + 1 >= s.end || s.blocks.count(pc + 1) || code[pc + 1].op != O::Call || code[pc + 1].a != 1) return false;
    if (!emit_builtin_check(s, name, global_only, side_exit(s, pc))) return false;
    StackEntry marker;
    marker.kind = EntryKind::Callee;
    marker.builtin = &name;
    s.stack.push_back(marker);
    return true;
}

// The call after `emit_builtin_load`: the natives' results (a Float each);
// a negative `sqrt` argument goes back before the load, so the VM makes
// the call and raises the native's error.
void emit_builtin_call(TranslationState& s, size_t pc) {
    auto& cc = s.cc;
    const std::string& name = *s.stack.back().builtin;
    s.stack.pop_back();
    asmjit::Label exit = name == "sqrt" ? side_exit(s, pc - 1) : asmjit::Label();
    StackEntry argument = pop(s);
    x86::Xmm x = scratch_double(s, argument);
    if (name == "sqrt") {
        x86::Xmm zero = cc.newXmmSd();
        cc.xorps(zero, zero);
        cc.ucomisd(x, zero);
        cc.jb(exit);  // negative, or NaN: the native's own path
        cc.sqrtsd(x, x);
    } else if (name == "to_float") {
        // A number's double is its Float, an Int converted as the native does.
    } else if (name == "sin" || name == "cos") {
        // The library's own functions, called with the bits.
        x86::Gp bits = cc.newInt64();
        move_to_word(s, bits, x);
        StackEntry out = new_entry(s, EntryKind::Float);
        call_helper(s, reinterpret_cast<const void*>(name == "sin" ? &jit_math_sin : &jit_math_cos), {bits}, &out.reg);
        s.stack.push_back(out);
        return;
    } else if (name == "abs") {
        StackEntry out = new_entry(s, EntryKind::Float);
        move_to_word(s, out.reg, x);
        cc.btr(out.reg, 63);
        s.stack.push_back(out);
        return;
    } else {
        cc.roundsd(x, x, asmjit::imm(9));  // toward -infinity, no inexact trap
    }
    s.stack.push_back(vec_entry(x));
}

void forget_builtin_checks(TranslationState& s) {
    for (auto& [name, word] : s.builtin_checks) s.cc.mov(word, asmjit::imm(0));
    for (auto& [name, word] : s.leaf_checks) s.cc.mov(word, asmjit::imm(0));
    for (auto& [pc, word] : s.null_test_checks) s.cc.mov(word, asmjit::imm(0));
}

}  // namespace zorv
