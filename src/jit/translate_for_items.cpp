// `for x in a` steps whose items go into a frame slot (for_items.hpp).
#include "jit/for_items.hpp"
#include "jit/site_kinds.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// Whether the step's array is seen to hold no words: its sample's first item.
bool items_are_values(const TranslationState& s, size_t pc) {
    const Value* sample = slot_sample(s, s.chunk.instructions[pc].a);
    return sample && sample->is(ValueTag::Array) && !sample->items().empty() &&
           jit_word_kind_of(sample->items().front()) == kSiteMixed;
}

// Whether the store after the step is reached from the step alone, so
// its code may stand for the step, the store and the Pop.
bool store_follows_only_step(const TranslationState& s, size_t pc) {
    for (size_t i = pc + 1; i <= pc + 4; ++i) {
        auto block = s.blocks.find(i);
        if (block == s.blocks.end()) continue;
        if (i != pc + 3 || block->second.predecessors != 1) return false;
    }
    return pc + 4 < s.end;
}

}  // namespace

bool jit_for_item_store_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    if (pc + 4 >= code.size() || !for_next_step(chunk, pc + 2)) return false;
    const Instruction& store = code[pc + 3];
    return (store.op == O::StoreLocal || store.op == O::DefineLocal) && code[pc + 4].op == O::Pop &&
           store.a != code[pc].a && store.a != code[pc + 1].a;
}

void plan_for_item_slots(const TranslationState& s, std::set<size_t>& containers) {
    if (frameless(s.mode) || s.mode == UnitMode::Script) return;
    const auto& code = s.chunk.instructions;
    for (size_t pc = s.start; pc < s.end; ++pc)
        if (jit_for_item_store_at(s.chunk, pc) && items_are_values(s, pc)) containers.insert(code[pc + 3].a);
}

bool for_item_into_slot(TranslationState& s, size_t pc) {
    if (frameless(s.mode) || s.mode == UnitMode::Script || !jit_for_item_store_at(s.chunk, pc)) return false;
    const auto& code = s.chunk.instructions;
    uint32_t iterable = code[pc].a;
    uint32_t to = code[pc + 3].a;
    auto position = s.var_of_slot.find(code[pc + 1].a);
    if (position == s.var_of_slot.end() || s.vars[static_cast<size_t>(position->second)].kind != EntryKind::Int)
        return false;
    if (s.var_of_slot.count(iterable) || s.var_of_slot.count(to) || !store_follows_only_step(s, pc)) return false;
    auto& cc = s.cc;
    asmjit::Label exit = side_exit(s, pc);
    x86::Gp stored = cc.newInt64("stored");
    call_helper(s, reinterpret_cast<const void*>(&jit_for_item_into_slot),
                {s.ctx, asmjit::imm(iterable), s.vars[static_cast<size_t>(position->second)].reg, asmjit::imm(to)},
                &stored);
    check_exit_code(s, exit);
    asmjit::Label more = cc.newLabel();
    cc.test(stored, stored);
    cc.jnz(more);
    jump_to(s, pc + 2, code[pc + 2].target(), false);
    cc.bind(more);
    s.fused = 4;
    return true;
}

}  // namespace zorv
