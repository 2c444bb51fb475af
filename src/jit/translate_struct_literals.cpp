// A struct literal of word fields stored into a frame slot at once
// (`let p = P { x: a, y: b }`, `p = P { ... }`) or returned at once by a
// function unit (`return P { ... }`): one helper call runs the VM's
// MakeStruct on the spilled words, so the struct shares its literal's
// table as the VM's would, then stores it (the slot stays in the frame,
// where the field runs read and write it) or hands it back as the
// unit's return. Anything else leaves before the literal, nothing changed.

#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// More fields than the kind bits of the spilled words can tell.
constexpr size_t kMaxWordFields = 32;

bool word_literal(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    return pc < code.size() && code[pc].op == O::MakeStruct && chunk.list(code[pc]).size() <= kMaxWordFields;
}

bool literal_into_slot(const BytecodeChunk& chunk, size_t pc) {
    return word_literal(chunk, pc) && jit_stores_into_slot(chunk, pc);
}

// `MakeStruct; Return`.
bool literal_returned(const BytecodeChunk& chunk, size_t pc) {
    return word_literal(chunk, pc) && pc + 1 < chunk.instructions.size() && chunk.instructions[pc + 1].op == O::Return;
}

// The returned literal of a function unit: the helper holds it in the
// JIT state, and the unit ends as a return does.
void translate_returned_struct(TranslationState& s, size_t pc, size_t count) {
    asmjit::Label exit = side_exit(s, pc);
    SpilledArguments fields = spill_call_arguments(s, s.stack.size() - count, count);
    x86::Gp done = s.cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_new_struct_return),
                {s.ctx, fields.address, asmjit::imm(count), asmjit::imm(fields.kinds),
                 asmjit::imm(reinterpret_cast<uint64_t>(&s.chunk)), asmjit::imm(pc)},
                &done);
    check_exit_code(s, exit);
    return_status(s, kJitDone);
    s.terminated = true;
    s.fused = 1;
}

}  // namespace

bool jit_new_struct_at(const BytecodeChunk& chunk, size_t pc) {
    return literal_into_slot(chunk, pc) || literal_returned(chunk, pc);
}

void plan_struct_literal_slots(const TranslationState& s, std::set<size_t>& containers) {
    if (frameless(s.mode) || s.mode == UnitMode::Script) return;
    const auto& code = s.chunk.instructions;
    for (size_t pc = s.start; pc < s.end; ++pc)
        if (literal_into_slot(s.chunk, pc)) containers.insert(code[pc + 1].a);
}

void translate_new_struct(TranslationState& s, size_t pc, const Instruction& ins) {
    const auto& code = s.chunk.instructions;
    size_t count = s.chunk.list(ins).size();
    if (s.mode == UnitMode::Leaf && literal_returned(s.chunk, pc) && fusable_run(s, pc, 1) && top_scalars(s, count)) {
        leaf_struct_return(s, pc, count);
        return;
    }
    if (s.mode == UnitMode::Function && literal_returned(s.chunk, pc) && fusable_run(s, pc, 1) &&
        top_scalars(s, count)) {
        translate_returned_struct(s, pc, count);
        return;
    }
    if (frameless(s.mode) || s.mode == UnitMode::Script || !literal_into_slot(s.chunk, pc) || !fusable_run(s, pc, 2) ||
        !top_scalars(s, count) || s.var_of_slot.count(code[pc + 1].a)) {
        exit_here(s, pc);
        return;
    }
    asmjit::Label exit = side_exit(s, pc);
    SpilledArguments fields = spill_call_arguments(s, s.stack.size() - count, count);
    x86::Gp done = s.cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_new_struct_slot),
                {s.ctx, fields.address, asmjit::imm(count), asmjit::imm(fields.kinds), asmjit::imm(code[pc + 1].a),
                 asmjit::imm(reinterpret_cast<uint64_t>(&s.chunk)), asmjit::imm(pc)},
                &done);
    check_exit_code(s, exit);
    s.fused = 2;
}

}  // namespace zorv
