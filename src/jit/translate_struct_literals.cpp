// A struct literal of word fields stored into a frame slot at once
// (`let p = P { x: a, y: b }`, `p = P { ... }`): one helper call runs the
// VM's MakeStruct on the spilled words, so the struct shares its literal's
// table as the VM's would, then stores it. The slot stays in the frame,
// where the field runs read and write it; anything else leaves before
// the literal, nothing changed.

#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// More fields than the kind bits of the spilled words can tell.
constexpr size_t kMaxWordFields = 32;

}  // namespace

bool jit_new_struct_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    return pc < code.size() && code[pc].op == O::MakeStruct && chunk.list(code[pc]).size() <= kMaxWordFields &&
           jit_stores_into_slot(chunk, pc);
}

void plan_struct_literal_slots(const TranslationState& s, std::set<size_t>& containers) {
    if (frameless(s.mode) || s.mode == UnitMode::Script) return;
    const auto& code = s.chunk.instructions;
    for (size_t pc = s.start; pc < s.end; ++pc)
        if (jit_new_struct_at(s.chunk, pc)) containers.insert(code[pc + 1].a);
}

void translate_new_struct(TranslationState& s, size_t pc, const Instruction& ins) {
    const auto& code = s.chunk.instructions;
    size_t count = s.chunk.list(ins).size();
    if (frameless(s.mode) || s.mode == UnitMode::Script || !jit_new_struct_at(s.chunk, pc) || !fusable_run(s, pc, 2) ||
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
