// The direct entry over Values: a pure self-recursive function whose
// argument is an array (`item_check(tree)`) or whose results are arrays
// it builds from its own calls' (`[make(d), make(d)]`). The argument is
// the address of a Value its caller holds, so an element of it is borrowed
// where it lies (a Place entry) for `len` or the self-call; results that
// are no words go onto the VM stack in the order the calls make them, and
// an array literal takes the top ones from there. Any failed check
// unwinds all the calls as the Int entry's do: the VM's entry drops what
// they left on its stack and runs the call as bytecode.
#include "jit/blocks.hpp"
#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// Instructions past the element read that a call may take it from.
constexpr size_t kMostScanned = 8;

bool direct(const TranslationState& s) { return s.mode == UnitMode::Direct; }

// Whether the slot is the parameter, held as its Value's address.
bool place_parameter(const TranslationState& s, uint32_t slot) {
    return direct(s) && s.direct_place_arg && jit_param_index(s, slot) == 0 && !s.var_of_slot.count(slot);
}

StackEntry borrowed(TranslationState& s, x86::Gp place) {
    StackEntry entry;
    entry.kind = EntryKind::Place;
    entry.reg = place;
    return entry;
}

StackEntry stacked_entry(TranslationState& s) {
    StackEntry entry = new_entry(s, EntryKind::Null);
    entry.stacked = true;
    return entry;
}

}  // namespace

bool direct_value_load(TranslationState& s, size_t pc, const Instruction& ins) {
    (void)pc;
    if (ins.op != O::LoadLocal || !place_parameter(s, ins.a)) return false;
    x86::Gp place = s.cc.newIntPtr("place");
    s.cc.mov(place, s.direct_arg);
    s.stack.push_back(borrowed(s, place));
    return true;
}

bool direct_value_len(TranslationState& s, size_t pc, const std::string& name) {
    const auto& code = s.chunk.instructions;
    if (!direct(s) || name != "len" || !jit_array_layout_usable() || s.stack.empty() ||
        s.stack.back().kind != EntryKind::Place)
        return false;
    if (pc + 1 >= s.end || s.blocks.count(pc + 1) || code[pc + 1].op != O::Call || code[pc + 1].a != 1) return false;
    StackEntry out = new_entry(s, EntryKind::Int);
    jit_array_length_at(s, s.stack.back().reg, out.reg, s.direct_fail);
    s.stack.back() = out;
    s.fused = 1;
    return true;
}

bool direct_value_element(TranslationState& s, size_t pc, const Instruction& ins) {
    if (ins.op != O::IndexGetInPlace || !place_parameter(s, ins.a) || !jit_array_layout_usable() || s.stack.empty() ||
        s.stack.back().kind != EntryKind::Int)
        return false;
    x86::Gp key = entry_value(s, s.stack.back());
    x86::Gp element = jit_array_element(s, s.direct_arg, key, false, s.direct_fail);
    s.stack.pop_back();
    if (jit_call_taking(s, pc, kMostScanned, true)) {
        // Taken by a call: borrowed where it lies.
        s.stack.push_back(borrowed(s, element));
        return true;
    }
    // Read for its word: an Int there, else the check fails.
    s.cc.cmp(x86::byte_ptr(element), asmjit::imm(static_cast<int>(ValueTag::Int)));
    s.cc.jne(s.direct_fail);
    StackEntry out = new_entry(s, EntryKind::Int);
    s.cc.mov(out.reg, x86::qword_ptr(element, 8));
    s.stack.push_back(out);
    return true;
}

bool direct_value_array(TranslationState& s, size_t pc, const Instruction& ins) {
    (void)pc;
    size_t count = ins.a;
    if (!direct(s) || !s.direct_values || ins.op != O::MakeArray || s.stack.size() < count || count > 32) return false;
    size_t first = s.stack.size() - count, held = 0;
    for (size_t i = first; i < s.stack.size(); ++i) {
        const StackEntry& item = s.stack[i];
        bool taken = item.stacked || item.kind == EntryKind::Place || item.kind == EntryKind::Int ||
                     item.kind == EntryKind::Bool;
        if (!taken) return false;
        held += item.stacked ? 1 : 0;
    }
    auto& cc = s.cc;
    x86::Gp made = cc.newInt64();
    if (held == count) {
        // Most literals take only the calls' results.
        call_helper(s, reinterpret_cast<const void*>(&jit_direct_make_array), {s.ctx, asmjit::imm(count)}, &made);
    } else {
        // The literal's other items as a call's arguments: words, and
        // borrowed Values by their addresses.
        x86::Mem block = cc.newStack(static_cast<uint32_t>(8 * count), 8);
        int64_t masks = 0, stacked = 0;
        for (size_t i = 0; i < count; ++i) {
            const StackEntry& item = s.stack[first + i];
            x86::Mem at = block;
            at.addOffset(static_cast<int64_t>(8 * i));
            if (item.stacked) {
                stacked |= int64_t{1} << i;
                continue;
            }
            cc.mov(at, item.kind == EntryKind::Place ? item.reg : entry_value(s, item));
            if (item.kind == EntryKind::Place) masks |= int64_t{1} << i | int64_t{1} << (32 + i);
            if (item.kind == EntryKind::Bool) masks |= int64_t{1} << i;
        }
        x86::Gp address = cc.newIntPtr();
        cc.lea(address, block);
        call_helper(s, reinterpret_cast<const void*>(&jit_direct_make_mixed_array),
                    {s.ctx, asmjit::imm(count), address, asmjit::imm(masks), asmjit::imm(stacked)}, &made);
    }
    cc.test(made, made);
    cc.jz(s.direct_fail);
    s.stacked -= held;
    s.stack.resize(first);
    s.stack.push_back(stacked_entry(s));
    s.stacked += 1;
    return true;
}

bool direct_value_return(TranslationState& s, size_t pc, const Instruction& ins) {
    (void)pc;
    if (!direct(s) || !s.direct_values || ins.op != O::Return || s.stack.empty()) return false;
    const StackEntry& value = s.stack.back();
    if (value.stacked && s.stacked != 1) return false;
    if (!value.stacked) {
        if (s.stacked != 0 || (value.kind != EntryKind::Int && value.kind != EntryKind::Bool)) return false;
        call_helper(s, reinterpret_cast<const void*>(&jit_direct_push_word),
                    {s.ctx, entry_value(s, value), asmjit::imm(static_cast<int64_t>(value.kind))}, nullptr);
    }
    x86::Gp none = s.cc.newInt64();
    s.cc.xor_(none.r32(), none.r32());
    s.cc.ret(none);
    s.terminated = true;
    s.stacked = 0;
    return true;
}

bool direct_values_in_order(const TranslationState& s, size_t pc) {
    size_t held = 0;
    for (const StackEntry& entry : s.stack) held += entry.stacked ? 1 : 0;
    if (held != s.stacked) return false;
    return s.stacked == 0 || (!is_jump(s.chunk.instructions[pc].op) && !s.blocks.count(pc));
}

}  // namespace zorv
