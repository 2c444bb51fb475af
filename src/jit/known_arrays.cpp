// Where the kept words of an array in a frame slot hold: from the access
// or block start that found them along instructions that only compute
// words, read and write word slots and access arrays in place with the
// kept words' own code, with no helper call in between but those
// accesses' (which run no code of the program's and move no frame: an
// index read or write with no VM); into a block when every jump into it
// brings them; at a loop's head when the body keeps them, every entry and
// back jump measuring them first where they do not hold.
#include "jit/known_arrays.hpp"

#include <algorithm>
#include <optional>

#include "jit/blocks.hpp"
#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

using O = Opcode;

namespace {

// Instructions whose code computes or moves words only, or makes a helper
// call (which the count of calls gives away).
bool computes_words(Opcode op) {
    switch (op) {
        case O::LoadConst:
        case O::LoadLocal:
        case O::LoadVar:
        case O::LoadGlobal:
        case O::LoadCapture:
        case O::Pop:
        case O::Dup:
        case O::Add:
        case O::Sub:
        case O::Mul:
        case O::Div:
        case O::Mod:
        case O::Negate:
        case O::Equal:
        case O::NotEqual:
        case O::LessThan:
        case O::GreaterThan:
        case O::LessEqual:
        case O::GreaterEqual:
        case O::Not:
        case O::JumpIfFalse:
        case O::JumpIfTrue:
            return true;
        default:
            return false;
    }
}

// Whether the Call at `pc` is of `push` or `append`, which change an
// array in place: any other call's code keeps the words unless it calls
// a helper (which the count of calls gives away).
bool pushes(const BytecodeChunk& chunk, size_t pc) {
    if (pc == 0) return true;
    const Instruction& name = chunk.instructions[pc - 1];
    if (name.op != O::LoadVar && name.op != O::LoadGlobal) return false;
    if (name.a >= chunk.names.size()) return true;
    const std::string& text = chunk.names[name.a]->text;
    return text == "push" || text == "append";
}

// Whether the in-place access at `pc` was translated by the kept words'
// own code (the accesses are met in order, so the list is sorted).
bool kept_at(const TranslationState& s, size_t pc) {
    return std::binary_search(s.known_arrays.kept_at.begin(), s.known_arrays.kept_at.end(), pc);
}

// Whether the instruction at `pc` leaves the slot's words as they were:
// a store only into a word variable's register, an in-place access only
// by the kept words' code (or, looking ahead, any access to come).
bool keeps_words(const TranslationState& s, uint32_t slot, size_t pc, bool ahead) {
    const Instruction& ins = s.chunk.instructions[pc];
    if (computes_words(ins.op)) return true;
    if (ins.op == O::Call) return !pushes(s.chunk, pc);
    if (ins.op == O::StoreLocal || ins.op == O::DefineLocal || ins.op == O::AddInPlace)
        return ins.a != slot && s.var_of_slot.count(ins.a);
    if (ins.op == O::IndexGetInPlace || ins.op == O::IndexSetInPlace) return ahead || kept_at(s, pc);
    return false;
}

// Whether words found before `from` still hold before `to`.
bool stretch_keeps(const TranslationState& s, uint32_t slot, size_t from, size_t to) {
    for (size_t pc = from; pc < to; ++pc)
        if (!keeps_words(s, slot, pc, false)) return false;
    return true;
}

// Whether the held words still hold before `pc`: no helper call since
// they were found or measured again, and only keeping code in between.
bool holds_before(const TranslationState& s, const HeldArray& held, size_t pc) {
    return held.helper_calls == s.helper_calls && held.from <= pc && stretch_keeps(s, held.slot, held.from, pc);
}

// The slots whose words hold before `pc`.
std::vector<uint32_t> holding_before(const TranslationState& s, size_t pc) {
    std::vector<uint32_t> out;
    for (const HeldArray& held : s.known_arrays.held)
        if (holds_before(s, held, pc)) out.push_back(held.slot);
    std::sort(out.begin(), out.end());
    return out;
}

// The jumps of a loop's body: their edges measure what does not hold.
bool in_loop_body(Opcode op) { return op == O::Jump || op == O::JumpBack; }

// The last jump back to each loop head of the region, found once.
const std::map<size_t, size_t>& back_jumps(TranslationState& s) {
    auto& known = s.known_arrays;
    if (known.heads_found) return known.back_jumps;
    known.heads_found = true;
    const auto& code = s.chunk.instructions;
    for (size_t pc = s.start; pc < s.end; ++pc)
        if (is_jump(code[pc].op) && code[pc].target() <= pc && code[pc].target() >= s.start)
            known.back_jumps[code[pc].target()] = pc;
    return known.back_jumps;
}

// Whether another loop lies inside the one from `head` to `back`: words
// kept round only the innermost loops keep few registers busy.
bool holds_loop(const TranslationState& s, size_t head, size_t back) {
    const auto& code = s.chunk.instructions;
    for (size_t pc = head; pc < back; ++pc)
        if (code[pc].op == O::JumpBack && code[pc].target() > head) return true;
    return false;
}

// Whether the region writes the slot's elements in place: only then is
// the array's own address kept (for the writes' test of its holders).
bool written_in_place(const TranslationState& s, uint32_t slot) {
    const auto& code = s.chunk.instructions;
    for (size_t pc = s.start; pc < s.end; ++pc)
        if (code[pc].op == O::IndexSetInPlace && code[pc].a == slot) return true;
    return false;
}

// The slots a loop's body accesses in place and keeps the words of, for a
// head met for the first time (none: no loop starts there).
void plan_round(TranslationState& s, size_t head) {
    auto& known = s.known_arrays;
    if (known.round.count(head) || known.not_round.count(head)) return;
    const auto& backs = back_jumps(s);
    auto found = backs.find(head);
    std::optional<size_t> back;
    if (found != backs.end()) back = found->second;
    if (!back || holds_loop(s, head, *back)) {
        known.not_round.insert(head);
        return;
    }
    const auto& code = s.chunk.instructions;
    std::vector<uint32_t> slots;
    for (size_t pc = head; pc <= *back; ++pc) {
        const Instruction& ins = code[pc];
        bool access = ins.op == O::IndexGetInPlace || ins.op == O::IndexSetInPlace;
        if (!access || std::find(slots.begin(), slots.end(), ins.a) != slots.end()) continue;
        if (!jit_array_slot_kept(s, ins.a)) continue;
        bool keeps = true;
        for (size_t at = head; at <= *back && keeps; ++at)
            keeps = in_loop_body(code[at].op) || keeps_words(s, ins.a, at, true);
        if (keeps) slots.push_back(ins.a);
    }
    std::sort(slots.begin(), slots.end());
    known.round[head] = RoundSlots{*back, slots};
}

// Whether some in-place access of the region may keep words at all (the
// hooks on jumps and blocks do nothing in a region with none).
bool keeps_any(TranslationState& s) {
    auto& known = s.known_arrays;
    if (known.keeps_any < 0) {
        known.keeps_any = 0;
        const auto& code = s.chunk.instructions;
        for (size_t pc = s.start; pc < s.end && !known.keeps_any; ++pc) {
            bool access = code[pc].op == O::IndexGetInPlace || code[pc].op == O::IndexSetInPlace;
            if (access && jit_array_slot_kept(s, code[pc].a)) known.keeps_any = 1;
        }
    }
    return known.keeps_any > 0;
}

// The back jump of the loop round `pc` that keeps the slot's words.
std::optional<size_t> round_back(const TranslationState& s, uint32_t slot, size_t pc) {
    for (const auto& [head, round] : s.known_arrays.round)
        if (head <= pc && pc <= round.back && std::binary_search(round.slots.begin(), round.slots.end(), slot))
            return round.back;
    return std::nullopt;
}

bool kept_round(const TranslationState& s, uint32_t slot, size_t pc) { return round_back(s, slot, pc).has_value(); }

// Whether the words measured after the call at `pc` would last to the
// loop's back jump: no other call nor anything that moves them before it
// (else the access after the next call measures them itself, once).
bool last_to_back(const TranslationState& s, uint32_t slot, size_t pc) {
    std::optional<size_t> back = round_back(s, slot, pc);
    if (!back) return false;
    const auto& code = s.chunk.instructions;
    // A callee's load checks the name for the Call right after it.
    bool loads_callee = (code[pc].op == O::LoadVar || code[pc].op == O::LoadGlobal) && pc + 1 < code.size() &&
                        code[pc + 1].op == O::Call;
    for (size_t next = loads_callee ? pc + 2 : pc + 1; next < *back; ++next)
        if (code[next].op == O::Call || !keeps_words(s, slot, next, true)) return false;
    return true;
}

// Whether the call is into a leaf's compiled code: the path every run of
// the Call takes, so the access after it measures the words once, rather
// than each path that joins it.
bool calls_leaf(const TranslationState& s, const void* address) {
    if (!s.leaves) return false;
    for (const auto& [key, leaf] : *s.leaves)
        if (leaf.code == address) return true;
    return false;
}

// The checks that a name still means a builtin or a leaf's function: they
// only read the names (as the places' own check does), and run no code.
bool checks_name(const void* address) {
    return address == reinterpret_cast<const void*>(&jit_names_builtin) ||
           address == reinterpret_cast<const void*>(&jit_names_leaf_operand);
}

}  // namespace

void jit_arrays_after_call(TranslationState& s, const void* address) {
    auto& known = s.known_arrays;
    size_t pc = s.current_pc;
    if (known.quiet || known.held.empty() || pc >= s.end || calls_leaf(s, address)) return;
    if (checks_name(address)) {
        // Held words stay held: nothing ran.
        s.helper_calls -= 1;
        return;
    }
    for (HeldArray& held : known.held) {
        bool held_before = held.helper_calls + 1 == s.helper_calls && held.from <= pc &&
                           stretch_keeps(s, held.slot, held.from, pc);
        if (!held_before || !keeps_words(s, held.slot, pc, true) || !last_to_back(s, held.slot, pc)) continue;
        jit_find_array_words(s, known.words.at(held.slot));
        held.helper_calls = s.helper_calls;
        held.from = pc;
    }
}

const KnownArray* jit_known_array(TranslationState& s, uint32_t slot, size_t pc) {
    auto& held = s.known_arrays.held;
    auto it = std::find_if(held.begin(), held.end(), [&](const HeldArray& h) { return h.slot == slot; });
    if (it == held.end()) return nullptr;
    if (!holds_before(s, *it, pc)) {
        held.erase(it);
        return nullptr;
    }
    it->from = pc + 1;
    return &s.known_arrays.words.at(slot);
}

bool jit_array_worth_keeping(TranslationState& s, uint32_t slot, size_t pc) {
    if (kept_round(s, slot, pc)) return true;
    const auto& code = s.chunk.instructions;
    for (size_t next = pc + 1; next < s.end; ++next) {
        if (s.blocks.count(next)) return false;
        const Instruction& ins = code[next];
        bool access = ins.op == O::IndexGetInPlace || ins.op == O::IndexSetInPlace;
        if (access && ins.a == slot) return true;
        if (!keeps_words(s, slot, next, true)) return false;
    }
    return false;
}

const KnownArray& jit_keep_array(TranslationState& s, uint32_t slot, size_t pc) {
    auto& known = s.known_arrays;
    auto& held = known.held;
    held.erase(std::remove_if(held.begin(), held.end(), [&](const HeldArray& h) { return h.slot == slot; }),
               held.end());
    held.push_back(HeldArray{slot, pc + 1, s.helper_calls});
    auto [it, fresh] = known.words.try_emplace(slot);
    if (fresh) {
        it->second.slot = slot;
        if (written_in_place(s, slot)) it->second.array = s.cc.newInt64("known_array");
        it->second.items = s.cc.newInt64("known_items");
        it->second.count = s.cc.newInt64("known_count");
    }
    return it->second;
}

bool jit_arrays_fit_block(TranslationState& s, size_t pc, size_t target) {
    if (!in_region(s, target) || !keeps_any(s)) return true;
    plan_round(s, target);
    auto round = s.known_arrays.round.find(target);
    if (round == s.known_arrays.round.end()) return true;
    std::vector<uint32_t> holding = holding_before(s, pc);
    for (uint32_t slot : round->second.slots)
        if (!std::binary_search(holding.begin(), holding.end(), slot)) return false;
    return true;
}

void jit_arrays_into_block(TranslationState& s, size_t pc, size_t target) {
    if (!in_region(s, target) || !keeps_any(s)) return;
    plan_round(s, target);
    auto& known = s.known_arrays;
    std::vector<uint32_t> holding = holding_before(s, pc);
    if (auto round = known.round.find(target); round != known.round.end()) {
        // Measured on this jump's path only: what holds after it is as before.
        std::vector<HeldArray> before = known.held;
        for (uint32_t slot : round->second.slots)
            if (!std::binary_search(holding.begin(), holding.end(), slot))
                jit_find_array_words(s, jit_keep_array(s, slot, pc));
        known.held = std::move(before);
        return;
    }
    auto [it, first] = known.brought.try_emplace(target, holding);
    if (first) return;
    std::vector<uint32_t> both;
    std::set_intersection(it->second.begin(), it->second.end(), holding.begin(), holding.end(),
                          std::back_inserter(both));
    it->second = std::move(both);
}

void jit_arrays_at_block(TranslationState& s, size_t pc) {
    auto& known = s.known_arrays;
    known.held.clear();
    if (known.round.empty() && known.brought.empty()) return;
    const std::vector<uint32_t>* slots = nullptr;
    if (auto round = known.round.find(pc); round != known.round.end()) slots = &round->second.slots;
    auto brought = known.brought.find(pc);
    if (!slots && brought != known.brought.end()) slots = &brought->second;
    if (slots)
        for (uint32_t slot : *slots) known.held.push_back(HeldArray{slot, pc, s.helper_calls});
}

}  // namespace zorv
