// An empty dictionary literal stored into a frame slot at once
// (`mut seen = {}`) whose slot the chunk indexes in place: one helper call
// runs the VM's MakeDict of no pairs and stores the dictionary, which then
// stays in the frame for the in-place reads and writes. Anything else
// leaves before the literal, nothing changed.

#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// Whether the chunk indexes the slot in place somewhere.
bool indexed_in_place(const BytecodeChunk& chunk, uint32_t slot) {
    for (const Instruction& ins : chunk.instructions)
        if ((ins.op == O::IndexGetInPlace || ins.op == O::IndexSetInPlace) && ins.a == slot) return true;
    return false;
}

}  // namespace

bool jit_new_dict_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    return pc < code.size() && code[pc].op == O::MakeDict && code[pc].a == 0 && jit_stores_into_slot(chunk, pc) &&
           indexed_in_place(chunk, code[pc + 1].a);
}

void translate_new_dict(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (frameless(s.mode) || s.mode == UnitMode::Script || !jit_new_dict_at(s.chunk, pc) || !fusable_run(s, pc, 2) ||
        s.var_of_slot.count(code[pc + 1].a)) {
        exit_here(s, pc);
        return;
    }
    asmjit::Label exit = side_exit(s, pc);
    x86::Gp done = s.cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_new_dict_slot), {s.ctx, asmjit::imm(code[pc + 1].a)}, &done);
    check_exit_code(s, exit);
    s.fused = 2;
}

}  // namespace zorv
