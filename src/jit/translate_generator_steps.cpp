// `for x in g` in compiled loops when the loop's slot holds a generator
// (translate_for_next reads arrays itself): one helper call resumes it.
// The body may do anything, so the names' checks are made again after.
#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;

void emit_generator_step(TranslationState& s, size_t pc, const StackEntry& out, asmjit::Label done,
                         asmjit::Label exit) {
    auto& cc = s.cc;
    const auto& code = s.chunk.instructions;
    size_t step = pc + 2;
    // A failed body raises at the ForNext; an item that is no word waits
    // on the VM stack for the store after it.
    asmjit::Label outcome = call_outcome_exit(s, step);
    x86::Mem item = cc.newStack(8, 8);
    item.setSize(8);
    x86::Gp address = cc.newIntPtr("item");
    cc.lea(address, item);
    x86::Gp status = cc.newInt64("step");
    call_helper(s, reinterpret_cast<const void*>(&jit_for_generator_step),
                {s.ctx, asmjit::imm(static_cast<int64_t>(code[pc].a)), address,
                 asmjit::imm(reinterpret_cast<uint64_t>(site_cell(s, step))), asmjit::imm(static_cast<int64_t>(out.kind))},
                &status);
    forget_builtin_checks(s);
    check_exit_code(s, outcome);
    cc.cmp(status, asmjit::imm(2));
    cc.je(exit);
    asmjit::Label ended = cc.newLabel();
    cc.test(status, status);
    cc.jz(ended);
    cc.mov(out.reg, item);
    cc.jmp(done);
    cc.bind(ended);
    jump_to(s, step, code[step].target(), false);
}

}  // namespace zorv
