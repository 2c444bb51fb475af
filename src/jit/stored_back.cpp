/*
 * Decides whether generated code may overwrite its operand's register, be it a variable's or a
 * temporary's. Both checks only read the translation state and need the operand off the stack
 * already, or its own entry would count as another reader. Once a variable qualifies, its index
 * goes to the function that emits any dirty marking and makes the entry to push.
 */
#include "jit/stored_back.hpp"

namespace zorv {

int jit_stored_back_var(const TranslationState& s, size_t pc, const StackEntry& a, EntryKind kind) {
    if (a.var < 0 || s.exit_before || pc + 1 >= s.end || s.blocks.count(pc + 1)) return -1;
    const SlotRegister& var = s.vars[static_cast<size_t>(a.var)];
    const Instruction& next = s.chunk.instructions[pc + 1];
    if (var.kind != kind || next.op != Opcode::StoreLocal || next.a != var.slot) return -1;
    // A store that rebinds a name it may not leaves to the VM.
    if (next.a < s.chunk.local_binding_kinds.size() && s.chunk.local_binding_kinds[next.a] != BindingKind::Mutable)
        return -1;
    // An entry still naming the variable would read the new value once its register is
    // overwritten.
    for (const StackEntry& entry : s.stack)
        if (entry.var == a.var) return -1;
    return a.var;
}

StackEntry jit_stored_back_entry(TranslationState& s, size_t pc, int var) {
    const SlotRegister& target = s.vars[static_cast<size_t>(var)];
    // Looks up the store at pc + 1, counted from the start: with start 10 and pc 14, element 5. If
    // the variable's bit is set there, no bts is emitted.
    bool known = s.defined_before[pc + 1 - s.start] >> var & 1;
    if (target.dirty_bit >= 0 && !known) s.cc.bts(s.dirty, asmjit::imm(target.dirty_bit));
    StackEntry entry;
    entry.kind = target.kind;
    entry.var = var;
    return entry;
}

namespace {

// Entries naming a variable are left out; the caller compares those registers through s.vars.
bool holds_reg(const StackEntry& entry, const asmjit::x86::Gp& reg) {
    return entry.var < 0 && !entry.lazy && !entry.in_vec && entry.reg.isValid() && entry.reg.id() == reg.id();
}

}  // namespace

bool jit_temporary_free(const TranslationState& s, const StackEntry& entry) {
    bool word = entry.kind == EntryKind::Int || entry.kind == EntryKind::Bool;
    if (!word || entry.var >= 0 || entry.lazy || entry.in_vec || entry.flags || !entry.reg.isValid() || entry.stacked ||
        entry.temp >= 0 || entry.element_of >= 0)
        return false;
    for (const StackEntry& other : s.stack)
        if (holds_reg(other, entry.reg)) return false;
    for (const SlotRegister& var : s.vars)
        if (var.reg.isValid() && var.reg.id() == entry.reg.id()) return false;
    if (s.exit_before)
        for (const StackEntry& other : s.exit_before->second)
            if (holds_reg(other, entry.reg)) return false;
    if (s.stored_capture && holds_reg(s.stored_capture->second, entry.reg)) return false;
    return !s.inline_out || !holds_reg(*s.inline_out, entry.reg);
}

}  // namespace zorv
