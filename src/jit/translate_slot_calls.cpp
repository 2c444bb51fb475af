// Calls of a callee held in a frame slot (`let next = make(); next(2)`):
// the load of the slot and its Call are one helper call, which enters a
// plain bytecode callee (a closure too) as a compiled global call does,
// on the caller's context, and calls any other callee through the VM.
#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

using O = Opcode;

namespace {

// The Call right after the load, taking only word arguments, in a unit
// that runs on the frame owning the slot.
bool slot_call_at(const TranslationState& s, size_t pc) {
    if (s.mode != UnitMode::Function && s.mode != UnitMode::Loop) return false;
    if (!fusable_run(s, pc, 1) || !jit_in_frame_slot(s, s.chunk.instructions[pc].a)) return false;
    const Instruction& call = s.chunk.instructions[pc + 1];
    return call.op == O::Call && call.a <= 32 && top_scalars(s, call.a);
}

}  // namespace

bool emit_slot_call(TranslationState& s, size_t pc) {
    if (!slot_call_at(s, pc)) return false;
    size_t call = pc + 1, argc = s.chunk.instructions[call].a;
    // A slot out of reach goes back to the load, the arguments still on the stack.
    asmjit::Label reload = side_exit(s, pc);
    SpilledArguments args = spill_call_arguments(s, s.stack.size() - argc, argc);
    asmjit::Label outcome = call_outcome_exit(s, call);
    CallResult result = call_result(s, call);
    call_helper(s, reinterpret_cast<const void*>(&jit_call_slot),
                {s.ctx, asmjit::imm(static_cast<int64_t>(s.chunk.instructions[pc].a)),
                 asmjit::imm(static_cast<int64_t>(argc)), args.address, asmjit::imm(args.kinds),
                 asmjit::imm(reinterpret_cast<uint64_t>(site_cell(s, call))), asmjit::imm(result.expected)},
                &result.out.reg);
    finish_fused_call(s, result, outcome, reload);
    return true;
}

}  // namespace zorv
