// Tests of a value against a text constant, `c == "x"`, `tok != "end"`,
// `c < "m"` (a tokenizer's loop): the load leaves the Value where it lies,
// in its frame slot or at its global's place, and one helper compares it
// as the VM's Equal or ordering does, giving the Bool. A struct, whose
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

bool text_constant(const BytecodeChunk& chunk, const Instruction& ins) {
    return ins.op == O::LoadConst && ins.a < chunk.constants.size() &&
           chunk.constants[ins.a].kind() == Constant::Kind::String;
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

}  // namespace

bool jit_text_test_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    if (pc + 2 >= code.size() || !text_constant(chunk, code[pc + 1])) return false;
    bool loads = code[pc].op == O::LoadLocal || jit_loads_name(chunk, code[pc]);
    return loads && (code[pc + 2].op == O::Equal || code[pc + 2].op == O::NotEqual || ordering(code[pc + 2].op));
}

// Only in units on a frame of their own, whose slots and names the code
// reads where they lie; a slot held in a register holds a word, no text.
bool text_test(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    bool framed = s.mode == UnitMode::Function || s.mode == UnitMode::Loop;
    if (!framed || !jit_text_test_at(s.chunk, pc) || !fusable_run(s, pc, 2)) return false;
    if (code[pc].op == O::LoadLocal && !jit_in_frame_slot(s, code[pc].a)) return false;
    auto& cc = s.cc;
    asmjit::Label exit = side_exit(s, pc);
    x86::Gp place = loaded_place(s, pc, exit);
    StackEntry out = new_entry(s, EntryKind::Bool);
    const Constant& text = s.chunk.constants[code[pc + 1].a];
    asmjit::Imm constant = asmjit::imm(reinterpret_cast<uint64_t>(&text));
    if (std::optional<CompareOp> order = ordering(code[pc + 2].op)) {
        call_helper(s, reinterpret_cast<const void*>(&jit_value_orders_text),
                    {s.ctx, place, constant, asmjit::imm(static_cast<int64_t>(*order))}, &out.reg);
    } else {
        call_helper(s, reinterpret_cast<const void*>(&jit_value_equals_text), {s.ctx, place, constant}, &out.reg);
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
    return text_constant(chunk, ins) || ins.op == O::LoadLocal;
}

}  // namespace

bool jit_character_test_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    if (pc + 2 >= code.size() || code[pc].op != O::IndexGetInPlace || !character_operand(chunk, code[pc + 1]))
        return false;
    O test = code[pc + 2].op;
    return test == O::Equal || test == O::NotEqual || ordering(test);
}

// Taken where the slot held a text when the unit was made and the index
// is an Int word; a slot operand must lie in the frame.
bool character_test(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    bool framed = s.mode == UnitMode::Function || s.mode == UnitMode::Loop;
    if (!framed || !jit_character_test_at(s.chunk, pc) || !fusable_run(s, pc, 2)) return false;
    if (s.stack.empty() || s.stack.back().kind != EntryKind::Int) return false;
    const Instruction& text = code[pc];
    const Value* sample = slot_sample(s, text.a);
    if (!sample || !sample->is(ValueTag::Str) || !jit_in_frame_slot(s, text.a)) return false;
    const Instruction& operand = code[pc + 1];
    if (operand.op == O::LoadLocal && !jit_in_frame_slot(s, operand.a)) return false;
    auto& cc = s.cc;
    asmjit::Label exit = side_exit(s, pc);
    StackEntry key = s.stack.back();
    x86::Gp key_reg = entry_value(s, key);
    s.stack.pop_back();
    StackEntry out = new_entry(s, EntryKind::Bool);
    std::optional<CompareOp> order = ordering(code[pc + 2].op);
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
    if (code[pc + 2].op == O::NotEqual) cc.xor_(out.reg, 1);
    s.stack.push_back(out);
    s.fused = 2;
    return true;
}

}  // namespace zorv
