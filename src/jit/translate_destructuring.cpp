// `let [a, b] = v` with each name held in a register or its frame slot.
// After the value's instruction (a global function's Call, the load of a
// frame slot, or an array literal, whose words are bound with no array
// made) each name binds its part (Dup, the part's position, the
// pattern's item, DefineLocal, Pop), then Pop drops the value. A helper
// checks every word part's kind, stores the other parts' Values in their
// slots and hands the words over; the code binds them as the DefineLocals
// would. Any part of another kind, too few parts or no array leaves, and
// the VM binds the names.
#include "bytecode/chunk.hpp"
#include "jit/global_call_values.hpp"
#include "jit/helpers.hpp"
#include "jit/packed_calls.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// The kind a word of `kind` is bound as in the register `held` is the
// kind of: that kind, or the one the register switches to where a store
// of such a word would switch it; none where the bind would leave, which
// it may not once the parts are taken.
std::optional<EntryKind> bound_kind(TranslationState& s, uint32_t slot, EntryKind held, EntryKind kind) {
    if (kind == held) return held;
    if (held != EntryKind::Int || kind == EntryKind::Int || s.slot_kinds.count(slot)) return std::nullopt;
    s.wants.emplace(slot, static_cast<int64_t>(kind));
    if (!s.switch_kinds) return std::nullopt;
    return kind;
}

// The kind the part `i` after `source` is bound as: its register's, or
// the word kind its site learned (an Int site may not have learned yet);
// a name held in its frame slot takes the part's Value there.
std::optional<EntryKind> part_kind(TranslationState& s, size_t source, size_t i) {
    size_t bind = source + 1 + kItemBindLength * i;
    uint32_t slot = s.chunk.instructions[bind + 3].a;
    auto found = s.var_of_slot.find(slot);
    if (found == s.var_of_slot.end())
        return jit_in_frame_slot(s, slot) ? std::optional<EntryKind>(EntryKind::Slot) : std::nullopt;
    EntryKind held = s.vars[static_cast<size_t>(found->second)].kind;
    EntryKind learned = site_kind(s, bind + 2);
    if (learned == EntryKind::Int) return held;
    return bound_kind(s, slot, held, learned);
}

// The word on top bound by the DefineLocal at `define`, as its own
// translation binds it.
void bind_word(TranslationState& s, size_t define, const StackEntry& word) {
    size_t fused = s.fused;
    s.stack.push_back(word);
    (void)translate_variable(s, define, s.chunk.instructions[define]);
    s.stack.pop_back();
    s.fused = fused;
}

// `LoadLocal v` of a frame slot, then the parts.
bool slot_destructured(const TranslationState& s, size_t pc) {
    const Instruction& load = s.chunk.instructions[pc];
    return load.op == O::LoadLocal && !s.var_of_slot.count(load.a) && jit_in_frame_slot(s, load.a) &&
           jit_destructured_items(s.chunk, pc) > 0;
}

// Whether the chunk uses a slot only as a word or as a container the unit
// keeps in its frame slot (indexed, walked, asked for a field): a part
// bound to a slot measured or called would leave at every run of its
// bind, where the VM binds the names for less.
bool plain_slot(const BytecodeChunk& chunk, uint32_t slot) {
    const auto& code = chunk.instructions;
    for (size_t pc = 0; pc + 1 < code.size(); ++pc) {
        if (code[pc].op != O::LoadLocal || code[pc].a != slot) continue;
        const Instruction& next = code[pc + 1];
        bool measured = (next.op == O::LoadVar || next.op == O::LoadGlobal) && chunk.text(next) == "len";
        if (next.op == O::FieldSet || next.op == O::IndexGet || next.op == O::Call || measured) return false;
    }
    return true;
}

}  // namespace

size_t jit_destructured_items(const BytecodeChunk& chunk, size_t source) {
    const auto& code = chunk.instructions;
    size_t count = 0;
    for (size_t bind = source + 1; bind + kItemBindLength < code.size(); bind += kItemBindLength, ++count) {
        const Instruction& position = code[bind + 1];
        const Instruction& item = code[bind + 2];
        bool at = position.op == O::LoadConst && position.a < chunk.constants.size() &&
                  chunk.constants[position.a].kind() == Constant::Kind::Int &&
                  std::get<int64_t>(chunk.constants[position.a].value) == static_cast<int64_t>(count);
        bool part = code[bind].op == O::Dup && at && item.op == O::CallNative && item.b == 2 &&
                    chunk.text(item) == kPatternItemNative && code[bind + 3].op == O::DefineLocal &&
                    code[bind + 4].op == O::Pop;
        if (!part) break;
    }
    size_t end = source + 1 + kItemBindLength * count;
    return count > 0 && end < code.size() && code[end].op == O::Pop ? count : 0;
}

bool jit_destructured_item_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    // The source sits just before the first part; each earlier part ends in a Pop.
    for (size_t back = 3; back <= pc; back += kItemBindLength) {
        size_t source = pc - back;
        const Instruction& ins = code[source];
        bool call = ins.op == O::Call && source >= 1 &&
                    (code[source - 1].op == O::LoadVar || code[source - 1].op == O::LoadGlobal);
        if (call || ins.op == O::LoadLocal || ins.op == O::MakeArray)
            return pc < source + 1 + kItemBindLength * jit_destructured_items(chunk, source) &&
                   plain_slot(chunk, code[pc + 1].a);
        if (ins.op != O::Pop) return false;
    }
    return false;
}

bool jit_parts_bind_registers(TranslationState& s, size_t source) {
    size_t count = jit_destructured_items(s.chunk, source);
    if (count == 0 || !fusable_run(s, source, kItemBindLength * count + 1)) return false;
    bool all = true;
    for (size_t i = 0; i < count; ++i) all = part_kind(s, source, i).has_value() && all;
    return all;
}

const int64_t* jit_parts_plan(TranslationState& s, size_t source, std::vector<EntryKind>& kinds, const void* helper) {
    size_t count = jit_destructured_items(s.chunk, source);
    std::vector<int64_t> plan{static_cast<int64_t>(count)};
    for (size_t i = 0; i < count; ++i) {
        size_t bind = source + 1 + kItemBindLength * i;
        EntryKind kind = *part_kind(s, source, i);
        kinds.push_back(kind);
        // A Value part names its frame slot where a word part names its site.
        if (kind == EntryKind::Slot)
            plan.push_back(static_cast<int64_t>(s.chunk.instructions[bind + 3].a));
        else
            plan.push_back(reinterpret_cast<int64_t>(site_cell(s, bind + 2)));
        plan.push_back(static_cast<int64_t>(kind));
    }
    const int64_t* record = jit_packed_call_record(helper, plan);
    return record ? record + 1 : nullptr;
}

void jit_bind_parts(TranslationState& s, size_t source, const std::vector<EntryKind>& kinds, const x86::Mem& out) {
    for (size_t i = 0; i < kinds.size(); ++i) {
        // The helper stored a Value part in its frame slot already.
        if (kinds[i] == EntryKind::Slot) continue;
        StackEntry part = new_entry(s, kinds[i]);
        x86::Mem word = out;
        word.addOffset(static_cast<int64_t>(8 * i));
        s.cc.mov(part.reg, word);
        bind_word(s, source + 1 + kItemBindLength * i + 3, part);
    }
}

bool translate_literal_destructuring(TranslationState& s, size_t pc) {
    size_t count = jit_destructured_items(s.chunk, pc);
    size_t length = s.chunk.instructions[pc].a;
    if (frameless(s.mode) || count == 0 || count > length || s.stack.size() < length ||
        !fusable_run(s, pc, kItemBindLength * count + 1))
        return false;
    size_t base = s.stack.size() - length;
    // Each part binds its register, as the DefineLocal of its word would.
    bool all = true;
    for (size_t i = 0; i < count; ++i) {
        const StackEntry& part = s.stack[base + i];
        uint32_t slot = s.chunk.instructions[pc + 1 + kItemBindLength * i + 3].a;
        auto found = s.var_of_slot.find(slot);
        if (!scalar_kind(part.kind) || found == s.var_of_slot.end()) return false;
        all = bound_kind(s, slot, s.vars[static_cast<size_t>(found->second)].kind, part.kind).has_value() && all;
    }
    if (!all) return false;
    // The parts are all on the stack before the first bind, as the array
    // holds them: a bind that rebinds a later part's variable detaches it.
    for (size_t i = 0; i < count; ++i) bind_word(s, pc + 1 + kItemBindLength * i + 3, s.stack[base + i]);
    s.stack.resize(base);
    s.fused = kItemBindLength * count + 1;
    return true;
}

void plan_destructured_slots(const TranslationState& s, std::set<size_t>& containers) {
    if (frameless(s.mode) || s.mode == UnitMode::Script) return;
    const auto& code = s.chunk.instructions;
    for (size_t pc = s.start; pc < s.end; ++pc)
        if (code[pc].op == O::LoadLocal && jit_destructured_items(s.chunk, pc) > 0) containers.insert(code[pc].a);
}

bool translate_slot_destructuring(TranslationState& s, size_t pc) {
    if (frameless(s.mode) || s.mode == UnitMode::Script || !slot_destructured(s, pc) ||
        !jit_parts_bind_registers(s, pc))
        return false;
    std::vector<EntryKind> kinds;
    const int64_t* plan = jit_parts_plan(s, pc, kinds, reinterpret_cast<const void*>(&jit_slot_into_items));
    if (!plan) return false;
    auto& cc = s.cc;
    asmjit::Label exit = side_exit(s, pc);
    x86::Mem parts = cc.newStack(static_cast<uint32_t>(8 * kinds.size()), 8);
    x86::Gp out = cc.newIntPtr();
    cc.lea(out, parts);
    x86::Gp done = cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_slot_into_items),
                {s.ctx, asmjit::imm(static_cast<int64_t>(s.chunk.instructions[pc].a)),
                 asmjit::imm(reinterpret_cast<uint64_t>(plan)), out},
                &done);
    check_exit_code(s, exit);
    jit_bind_parts(s, pc, kinds, parts);
    s.fused = kItemBindLength * kinds.size() + 1;
    return true;
}

}  // namespace zorv
