// Jumps: each passes the whole operand stack to its target block; a
// conditional one tests a word's truthiness as the VM does for Ints and
// Bools.
#include "jit/translation.hpp"

namespace zorv {

using O = Opcode;

Status<std::string> translate_jump(TranslationState& s, size_t pc, const Instruction& ins) {
    size_t target = ins.target();
    if (ins.op == O::Jump || ins.op == O::JumpBack) {
        if (ins.op == O::JumpBack && s.mode == UnitMode::Loop && in_region(s, target)) s.cc.add(s.trips, 1);
        jump_to(s, pc, target, false);
        s.terminated = true;
        return Unit{};
    }
    if (s.stack.empty()) return fail(std::string("Stack empty"));
    StackEntry& condition = s.stack.back();
    auto& cc = s.cc;
    bool word = condition.kind == EntryKind::Int || condition.kind == EntryKind::Bool;
    bool exits = !word || !block_accepts(s, target) || !block_accepts(s, pc + 1);
    if (exits && s.mode == UnitMode::Direct) return fail(std::string("condition or jump the direct entry cannot take"));
    std::optional<asmjit::x86::CondCode> flags = condition.flags;
    if (exits) {
        if (flags) {
            // mov leaves the flags alone.
            condition.reg = cc.newInt64();
            cc.mov(condition.reg.r32(), 0);
            cc.set(*flags, condition.reg.r8());
            condition.flags.reset();
        }
        exit_here(s, pc);
        return Unit{};
    }
    bool jump_if_true = ins.op == O::JumpIfTrue;
    asmjit::x86::CondCode when = asmjit::x86::CondCode::kNE;
    if (flags) {
        when = *flags;
    } else {
        asmjit::x86::Gp value = entry_value(s, condition);
        cc.test(value, value);
    }
    if (!jump_if_true) when = asmjit::x86::negateCond(when);
    // A Bool condition is known on each side: the successors get it as a
    // constant.
    StackEntry original = condition;
    auto top_for = [&](bool truth) {
        if (original.kind != EntryKind::Bool) return original;
        StackEntry entry;
        entry.kind = EntryKind::Bool;
        entry.lazy = true;
        entry.constant = truth ? 1 : 0;
        return entry;
    };
    s.stack.back() = top_for(jump_if_true);
    if (std::optional<asmjit::Label> direct = direct_target(s, pc, target)) {
        cc.j(when, *direct);
    } else {
        asmjit::Label over = cc.newLabel();
        cc.j(asmjit::x86::negateCond(when), over);
        jump_to(s, pc, target, false);
        cc.bind(over);
    }
    s.stack.back() = top_for(!jump_if_true);
    jump_to(s, pc, pc + 1, true);
    s.terminated = true;
    return Unit{};
}

}  // namespace zorv
