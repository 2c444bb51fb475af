// Calls of a global function from compiled code: the load of the callee
// and its Call are one helper call, which enters a plain bytecode callee
// as the VM's own global call does, with no handle held between them.
#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// Whether the top `count` entries are words or borrowed frame slots (a
// callee's frame gets a copy of the slot's Value).
bool top_arguments(const TranslationState& s, size_t count) {
    if (s.stack.size() < count) return false;
    for (size_t i = s.stack.size() - count; i < s.stack.size(); ++i)
        if (!scalar_kind(s.stack[i].kind) && s.stack[i].kind != EntryKind::Slot) return false;
    return true;
}

// The Call right after the load, taking only such arguments.
bool global_call_at(const TranslationState& s, size_t pc) {
    if (!fusable_run(s, pc, 1)) return false;
    const Instruction& call = s.chunk.instructions[pc + 1];
    return call.op == O::Call && call.a <= 32 && top_arguments(s, call.a);
}

}  // namespace

void finish_fused_call(TranslationState& s, const CallResult& result, asmjit::Label outcome, asmjit::Label reload) {
    auto& cc = s.cc;
    // The callee may have rebound any name.
    forget_builtin_checks(s);
    asmjit::Label done = cc.newLabel();
    cc.cmp(context_word(s, context_offset_exit_code()), 0);
    cc.je(done);
    cc.test(result.out.reg, result.out.reg);
    cc.jz(outcome);
    cc.jmp(reload);
    cc.bind(done);
    s.stack.push_back(result.out);
    s.fused = 1;
}

bool emit_global_call(TranslationState& s, size_t pc, const Instruction& load) {
    if (frameless(s.mode) || !global_call_at(s, pc)) return false;
    size_t call = pc + 1, argc = s.chunk.instructions[call].a;
    // An unresolved name goes back to the load, the arguments still on the stack.
    asmjit::Label reload = side_exit(s, pc);
    SpilledArguments args = spill_call_arguments(s, s.stack.size() - argc, argc);
    asmjit::Label outcome = call_outcome_exit(s, call);
    CallResult result = call_result(s, call);
    call_helper(s, reinterpret_cast<const void*>(&jit_call_global),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(&s.chunk.names[load.a]->text)), asmjit::imm(load.a),
                 asmjit::imm(load.op == O::LoadGlobal ? 1 : 0), asmjit::imm(static_cast<int64_t>(argc)), args.address,
                 asmjit::imm(args.kinds), asmjit::imm(reinterpret_cast<uint64_t>(site_cell(s, call))),
                 asmjit::imm(result.expected)},
                &result.out.reg);
    finish_fused_call(s, result, outcome, reload);
    return true;
}

}  // namespace zorv
