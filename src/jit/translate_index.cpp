// In-place index reads and writes of a dictionary in a local slot, by
// the VM's own rules; a missing key or a non-Int element exits.
#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

using O = Opcode;

Status<std::string> translate_index(TranslationState& s, size_t pc, const Instruction& ins) {
    if (s.mode == UnitMode::Direct) return fail(std::string("the direct entry indexes nothing"));
    size_t need = ins.op == O::IndexGetInPlace ? 1 : 2;
    if (s.stack.size() < need) return fail(std::string("Stack underflow"));
    const StackEntry key = s.stack.back();
    bool frozen = ins.op == O::IndexSetInPlace && ins.a < s.chunk.local_binding_kinds.size() &&
                  s.chunk.local_binding_kinds[ins.a] != BindingKind::Mutable;
    if (key.kind != EntryKind::Int || frozen) {
        exit_here(s, pc);
        return Unit{};
    }
    asmjit::Label exit = side_exit(s, pc);
    if (ins.op == O::IndexGetInPlace) {
        s.stack.pop_back();
        StackEntry out = new_entry(s, EntryKind::Int);
        call_helper(s, reinterpret_cast<const void*>(&jit_index_get_slot),
                    {s.ctx, asmjit::imm(ins.a), entry_value(s, key)}, &out.reg);
        check_exit_code(s, exit);
        s.stack.push_back(out);
        return Unit{};
    }
    const StackEntry value = s.stack[s.stack.size() - 2];
    if (value.kind == EntryKind::Callee) {
        s.exits.pop_back();
        exit_here(s, pc);
        return Unit{};
    }
    s.stack.resize(s.stack.size() - 2);
    call_helper(s, reinterpret_cast<const void*>(&jit_index_set_slot),
                {s.ctx, asmjit::imm(ins.a), entry_value(s, key), entry_value(s, value),
                 asmjit::imm(static_cast<int64_t>(value.kind))},
                nullptr);
    check_exit_code(s, exit);
    StackEntry null = new_entry(s, EntryKind::Null);
    s.cc.xor_(null.reg.r32(), null.reg.r32());
    s.stack.push_back(null);
    return Unit{};
}

}  // namespace zorv
