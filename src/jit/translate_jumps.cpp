// Jumps: each passes the whole operand stack to its target block; a
// conditional one tests a word's truthiness as the VM does for Ints and
// Bools.
#include "jit/translation.hpp"

namespace zorv {

using O = Opcode;

Status<std::string> translate_jump(TranslationState& s, size_t pc, const Instruction& ins) {
    size_t target = ins.target();
    if (ins.op == O::Jump || ins.op == O::JumpBack) {
        jump_to(s, pc, target, false);
        s.terminated = true;
        return Unit{};
    }
    if (s.stack.empty()) return fail(std::string("Stack empty"));
    const StackEntry& condition = s.stack.back();
    bool word = condition.kind == EntryKind::Int || condition.kind == EntryKind::Bool;
    if (!word || !block_accepts(s, target) || !block_accepts(s, pc + 1)) {
        if (s.mode == UnitMode::Direct) return fail(std::string("condition or jump the direct entry cannot take"));
        exit_here(s, pc);
        return Unit{};
    }
    asmjit::x86::Gp value = entry_value(s, condition);
    asmjit::Label taken = s.cc.newLabel();
    s.cc.test(value, value);
    if (ins.op == O::JumpIfFalse)
        s.cc.jz(taken);
    else
        s.cc.jnz(taken);
    jump_to(s, pc, pc + 1, false);
    s.cc.bind(taken);
    jump_to(s, pc, target, false);
    s.terminated = true;
    return Unit{};
}

}  // namespace zorv
