// Tests of a value against a text constant, `c == "x"`, `tok != "end"`,
// `c < "m"` (a tokenizer's loop), or against another Value, `c <= last`:
// the loads leave the Values where they lie, in their frame slots or at
// their globals' places, and one helper compares them as the VM's Equal or
// ordering does, giving the Bool. A struct, whose
// operator method would decide, and for an ordering any value but a text,
// leave before the load with nothing changed, for the VM to run the test.
// A text's character, `s[i] == "a"` or `s[i] == c` (a scanner's loop), is
// tested where it lies in the same way: no element is made.
#include <optional>

#include "interpreter/value_ops.hpp"
#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// The ordering an instruction tests, by its CompareOp.
std::optional<CompareOp> ordering(O op) {
    switch (op) {
        case O::LessThan: return CompareOp::Less;
        case O::GreaterThan: return CompareOp::Greater;
        case O::LessEqual: return CompareOp::LessEqual;
        case O::GreaterEqual: return CompareOp::GreaterEqual;
        default: return std::nullopt;
    }
}


// The address of the Value the load at `pc` reads: its frame slot's, or
// the place the VM's cache of the name answers (else a jump to `exit`).
x86::Gp loaded_place(TranslationState& s, size_t pc, asmjit::Label exit) {
    auto& cc = s.cc;
    const Instruction& load = s.chunk.instructions[pc];
    if (load.op != O::LoadLocal) return jit_global_place(s, load, &s.chunk.names[load.a]->text, false, exit);
    cc.cmp(context_word(s, context_offset_local_slot_count()), asmjit::imm(load.a));
    cc.jbe(exit);
    x86::Gp place = cc.newInt64("slot");
    cc.mov(place, context_word(s, context_offset_local_slots()));
    cc.add(place, asmjit::imm(static_cast<int64_t>(load.a) * static_cast<int64_t>(sizeof(Value))));
    return place;
}

// A load whose Value a test reads where it lies: a slot's or a name's.
bool value_load(const BytecodeChunk& chunk, const Instruction& ins) {
    return ins.op == O::LoadLocal || jit_loads_name(chunk, ins);
}

// Two such loads, one a slot's (`c <= limit`): two names are the global
// words' to compare.
bool values_tested(const BytecodeChunk& chunk, const Instruction& first, const Instruction& second) {
    return value_load(chunk, second) && (first.op == O::LoadLocal || second.op == O::LoadLocal);
}

}  // namespace

bool jit_text_constant(const BytecodeChunk& chunk, const Instruction& ins) {
    return ins.op == O::LoadConst && ins.a < chunk.constants.size() &&
           chunk.constants[ins.a].kind() == Constant::Kind::String;
}

bool jit_text_test_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    if (pc + 2 >= code.size() || !value_load(chunk, code[pc])) return false;
    if (!jit_text_constant(chunk, code[pc + 1]) && !values_tested(chunk, code[pc], code[pc + 1])) return false;
    return code[pc + 2].op == O::Equal || code[pc + 2].op == O::NotEqual || ordering(code[pc + 2].op);
}

namespace {

// A slot the test reads must lie in the frame: one in a register holds a word.
bool in_frame(const TranslationState& s, const Instruction& load) {
    return load.op != O::LoadLocal || jit_in_frame_slot(s, load.a);
}

// Whether the load's Value was a text when the unit was made: two Values
// are tested here only then, since words in the frame have their own
// faster reads (frame_words.hpp).
bool sampled_text(const TranslationState& s, const Instruction& load) {
    if (load.op == O::LoadLocal) {
        const Value* sample = slot_sample(s, load.a);
        return sample && sample->is(ValueTag::Str);
    }
    if (!s.global_sample || load.a >= s.chunk.names.size()) return false;
    std::optional<Value> sample = (*s.global_sample)(s.chunk.names[load.a]->text);
    return sample && sample->is(ValueTag::Str);
}

}  // namespace

// Only in units on a frame of their own, whose slots and names the code
// reads where they lie; a slot held in a register holds a word, no text.
bool text_test(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (!framed(s.mode) || !jit_text_test_at(s.chunk, pc) || !fusable_run(s, pc, 2)) return false;
    bool against_text = jit_text_constant(s.chunk, code[pc + 1]);
    if (!in_frame(s, code[pc]) || (!against_text && !in_frame(s, code[pc + 1]))) return false;
    if (!against_text && !sampled_text(s, code[pc]) && !sampled_text(s, code[pc + 1])) return false;
    auto& cc = s.cc;
    asmjit::Label exit = side_exit(s, pc);
    x86::Gp place = loaded_place(s, pc, exit);
    StackEntry out = new_entry(s, EntryKind::Bool);
    std::optional<CompareOp> order = ordering(code[pc + 2].op);
    asmjit::Imm op = asmjit::imm(static_cast<int64_t>(order ? *order : CompareOp::Less));
    if (against_text) {
        const Constant& text = s.chunk.constants[code[pc + 1].a];
        asmjit::Imm constant = asmjit::imm(reinterpret_cast<uint64_t>(&text));
        if (order)
            call_helper(s, reinterpret_cast<const void*>(&jit_value_orders_text), {s.ctx, place, constant, op},
                        &out.reg);
        else
            call_helper(s, reinterpret_cast<const void*>(&jit_value_equals_text), {s.ctx, place, constant}, &out.reg);
    } else {
        x86::Gp other = loaded_place(s, pc + 1, exit);
        if (order)
            call_helper(s, reinterpret_cast<const void*>(&jit_values_order), {s.ctx, place, other, op}, &out.reg);
        else
            call_helper(s, reinterpret_cast<const void*>(&jit_values_equal), {s.ctx, place, other}, &out.reg);
    }
    check_exit_code(s, exit);
    if (code[pc + 2].op == O::NotEqual) cc.xor_(out.reg, 1);
    s.stack.push_back(out);
    s.fused = 2;
    return true;
}

namespace {

// The operand a character is tested against: a text constant, or a slot
// in the frame.
bool character_operand(const BytecodeChunk& chunk, const Instruction& ins) {
    return jit_text_constant(chunk, ins) || ins.op == O::LoadLocal;
}

}  // namespace

bool jit_character_test_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    if (pc + 2 >= code.size() || code[pc].op != O::IndexGetInPlace || !character_operand(chunk, code[pc + 1]))
        return false;
    O test = code[pc + 2].op;
    return test == O::Equal || test == O::NotEqual || ordering(test);
}

namespace {

// `c == s[i]` and `c != s[i]` from the LoadLocal of `c` at `pc`, the key
// of Int words only: the index of the IndexGetInPlace, or 0.
size_t reversed_character_test_at(const BytecodeChunk& chunk, size_t pc) {
    constexpr size_t kLongestKey = 8;
    const auto& code = chunk.instructions;
    if (pc >= code.size() || code[pc].op != O::LoadLocal) return 0;
    int64_t height = 0;
    for (size_t j = pc + 1; j < code.size() && j <= pc + 1 + kLongestKey; ++j) {
        const Instruction& ins = code[j];
        if (ins.op == O::IndexGetInPlace) {
            bool tested = j + 1 < code.size() && (code[j + 1].op == O::Equal || code[j + 1].op == O::NotEqual);
            return height == 1 && tested && ins.a != code[pc].a ? j : 0;
        }
        bool int_constant = ins.op == O::LoadConst && ins.a < chunk.constants.size() &&
                            chunk.constants[ins.a].kind() == Constant::Kind::Int;
        if ((ins.op == O::LoadLocal && ins.a != code[pc].a) || int_constant) height += 1;
        else if (ins.op == O::Add || ins.op == O::Sub || ins.op == O::Mul) height -= 1;
        else return 0;
        if (height < 1) return 0;
    }
    return 0;
}

}  // namespace

bool reversed_character_operand(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (!framed(s.mode)) return false;
    size_t at = reversed_character_test_at(s.chunk, pc);
    if (at == 0 || !fusable_run(s, pc, at + 1 - pc) || !jit_in_frame_slot(s, code[pc].a)) return false;
    // The key reads words only, so nothing between writes the operand's slot.
    for (size_t j = pc + 1; j < at; ++j)
        if (code[j].op == O::LoadLocal && !s.var_of_slot.count(code[j].a)) return false;
    const Value* sample = slot_sample(s, code[at].a);
    if (!sample || !sample->is(ValueTag::Str) || !jit_in_frame_slot(s, code[at].a)) return false;
    s.stack.push_back(lazy_slot_entry(code[pc].a));
    return true;
}

namespace {

// `c == s[i]`: the operand's lazy entry below the key, which the test
// reads where it lies.
std::optional<uint32_t> reversed_operand(const TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (pc + 1 >= s.end || (code[pc + 1].op != O::Equal && code[pc + 1].op != O::NotEqual)) return std::nullopt;
    if (s.stack.size() < 2 || s.blocks.count(pc + 1)) return std::nullopt;
    const StackEntry& operand = s.stack[s.stack.size() - 2];
    if (operand.kind != EntryKind::Slot || !operand.lazy || !operand.constant) return std::nullopt;
    return static_cast<uint32_t>(*operand.constant);
}

}  // namespace

// Taken where the slot held a text when the unit was made and the index
// is an Int word; a slot operand must lie in the frame.
bool character_test(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (!framed(s.mode)) return false;
    std::optional<uint32_t> reversed = reversed_operand(s, pc);
    if (!reversed && (!jit_character_test_at(s.chunk, pc) || !fusable_run(s, pc, 2))) return false;
    if (s.stack.empty() || s.stack.back().kind != EntryKind::Int) return false;
    const Instruction& text = code[pc];
    const Value* sample = slot_sample(s, text.a);
    if (!sample || !sample->is(ValueTag::Str) || !jit_in_frame_slot(s, text.a)) return false;
    const Instruction& operand = reversed ? Instruction(O::LoadLocal, *reversed) : code[pc + 1];
    if (operand.op == O::LoadLocal && !jit_in_frame_slot(s, operand.a)) return false;
    size_t test_at = reversed ? pc + 1 : pc + 2;
    auto& cc = s.cc;
    asmjit::Label exit = side_exit(s, pc);
    StackEntry key = s.stack.back();
    x86::Gp key_reg = entry_value(s, key);
    s.stack.pop_back();
    if (reversed) s.stack.pop_back();
    StackEntry out = new_entry(s, EntryKind::Bool);
    std::optional<CompareOp> order = ordering(code[test_at].op);
    asmjit::Imm op = asmjit::imm(order ? static_cast<int64_t>(*order) : kCharacterEquals);
    if (operand.op == O::LoadLocal) {
        call_helper(s, reinterpret_cast<const void*>(&jit_character_tests_slot),
                    {s.ctx, asmjit::imm(text.a), key_reg, asmjit::imm(operand.a), op}, &out.reg);
    } else {
        const Constant& constant = s.chunk.constants[operand.a];
        call_helper(s, reinterpret_cast<const void*>(&jit_character_tests_text),
                    {s.ctx, asmjit::imm(text.a), key_reg, asmjit::imm(reinterpret_cast<uint64_t>(&constant)), op},
                    &out.reg);
    }
    check_exit_code(s, exit);
    if (code[test_at].op == O::NotEqual) cc.xor_(out.reg, 1);
    s.stack.push_back(out);
    s.fused = test_at - pc;
    return true;
}

}  // namespace zorv
