// Elements of a global array at a key the code computes, `v[i % 6]` and
// `v[i + 1] = x` (x a word, or a frame slot's Value): the load of the name
// leaves the place of the global's Value in a register, borrowed until the
// index instruction takes it.
// Only word loads and arithmetic run in between, which write no global, so the
// place stays the name's; an exit in between pushes a copy of the Value,
// as the VM's own load would have pushed it.
#include <optional>

#include "jit/frame_words.hpp"
#include "jit/helpers.hpp"
#include "jit/site_kinds.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// Key expressions longer than this are left alone.
constexpr size_t kMostScanned = 16;

bool word_constant(const BytecodeChunk& chunk, const Instruction& ins) {
    if (ins.a >= chunk.constants.size()) return false;
    Constant::Kind kind = chunk.constants[ins.a].kind();
    return kind == Constant::Kind::Int || kind == Constant::Kind::Float;
}

bool word_binary(Opcode op) {
    switch (op) {
        case O::Add: case O::Sub: case O::Mul: case O::Mod: return true;
        default: return false;
    }
}

// The write-back of `g[k] = v`: the StoreVar of the same name, then Pop.
bool stores_back(const BytecodeChunk& chunk, size_t load, size_t index) {
    const auto& code = chunk.instructions;
    if (index + 2 >= code.size() || code[index + 2].op != O::Pop) return false;
    const Instruction& from = code[load];
    const Instruction& store = code[index + 1];
    return store.a == from.a && ((from.op == O::LoadVar && store.op == O::StoreVar) ||
                                 (from.op == O::LoadGlobal && store.op == O::StoreGlobal));
}

// The IndexGet or IndexSet that takes the name the instruction at `pc`
// loads as its container, past a key made of locals, names, word
// constants, arithmetic and other such element reads only (a load that
// gives no word leaves there).
std::optional<size_t> place_consumer(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    if (pc >= code.size() || !jit_loads_name(chunk, code[pc])) return std::nullopt;
    size_t depth = 0;  // entries pushed over the container
    for (size_t j = pc + 1; j < code.size() && j <= pc + kMostScanned; ++j) {
        const Instruction& ins = code[j];
        bool word_load = ins.op == O::LoadLocal || jit_loads_name(chunk, ins);
        if (word_load || (ins.op == O::LoadConst && word_constant(chunk, ins))) {
            ++depth;
        } else if (word_binary(ins.op) && depth >= 2) {
            --depth;
        } else if ((ins.op == O::Negate || ins.op == O::FieldGet || ins.op == O::DefineLocal) && depth >= 1) {
            // A slot struct's field as the key, and the temporary a write keeps it in.
        } else if (ins.op == O::IndexGet && depth == 1) {
            return j;
        } else if (ins.op == O::IndexGet && depth >= 2) {
            // Another global's element read for the key (`g[h[i]]`).
            --depth;
        } else if (ins.op == O::IndexSet && depth == 1 && stores_back(chunk, pc, j)) {
            return j;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The place of the global, or an exit before its load when the VM's
// cache of the name does not hold (the VM then loads it by its rules).
void load_place(TranslationState& s, size_t pc, const Instruction& ins, bool writes) {
    asmjit::Label exit = side_exit(s, pc);
    StackEntry entry;
    entry.kind = EntryKind::Place;
    entry.reg = jit_global_place(s, ins, &s.chunk.names[ins.a]->text, writes, exit);
    s.stack.push_back(entry);
}

void place_read(TranslationState& s, size_t pc) {
    auto& cc = s.cc;
    asmjit::Label exit = side_exit(s, pc);
    StackEntry key = s.stack.back();
    StackEntry place = s.stack[s.stack.size() - 2];
    s.stack.resize(s.stack.size() - 2);
    EntryKind kind = site_kind(s, pc);
    StackEntry out = new_entry(s, kind);
    x86::Gp key_word = entry_value(s, key);
    asmjit::Label slow = cc.newLabel();
    asmjit::Label done = cc.newLabel();
    jit_read_word_at(s, jit_known_element(s, place.reg, key_word, false, slow), kind, out.reg, slow);
    cc.jmp(done);
    cc.bind(slow);
    KnownSet known = jit_places_before_call(s);
    call_helper(s, reinterpret_cast<const void*>(&jit_place_element_get),
                {s.ctx, place.reg, key_word, asmjit::imm(reinterpret_cast<uint64_t>(site_cell(s, pc))),
                 asmjit::imm(static_cast<int64_t>(kind))},
                &out.reg);
    check_exit_code(s, exit);
    s.stack.push_back(out);
    jit_places_after_call(s, known, pc + 1);
    cc.bind(done);
}

// `g[k] = v` of a frame slot's Value (its lazy entry below the place):
// one helper call writes a copy of it.
void place_write_slot(TranslationState& s, size_t pc, const StackEntry& value, const StackEntry& place,
                      x86::Gp key_word, asmjit::Label exit) {
    KnownSet known = jit_places_before_call(s);
    x86::Gp stored = s.cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_slot_to_place_element),
                {s.ctx, asmjit::imm(*value.constant), place.reg, key_word}, &stored);
    check_exit_code(s, exit);
    jit_places_after_call(s, known, pc + 3);
    s.fused = 2;
}

// The IndexSet, its StoreVar of the same name and the Pop.
void place_write(TranslationState& s, size_t pc) {
    auto& cc = s.cc;
    asmjit::Label exit = side_exit(s, pc);
    StackEntry key = s.stack.back();
    StackEntry place = s.stack[s.stack.size() - 2];
    StackEntry value = s.stack[s.stack.size() - 3];
    s.stack.resize(s.stack.size() - 3);
    x86::Gp key_word = entry_value(s, key);
    if (value.kind == EntryKind::Slot) {
        place_write_slot(s, pc, value, place, key_word, exit);
        return;
    }
    x86::Gp word = entry_value(s, value);
    asmjit::Label slow = cc.newLabel();
    asmjit::Label done = cc.newLabel();
    x86::Gp element = jit_known_element(s, place.reg, key_word, true, slow);
    jit_store_word_over_scalar(s, element, value.kind, word, slow, done);
    cc.bind(slow);
    KnownSet known = jit_places_before_call(s);
    x86::Gp stored = cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_place_element_set),
                {s.ctx, place.reg, key_word, word, asmjit::imm(static_cast<int64_t>(value.kind))}, &stored);
    check_exit_code(s, exit);
    jit_places_after_call(s, known, pc + 3);
    cc.bind(done);
    s.fused = 2;
}

}  // namespace

std::optional<size_t> jit_global_element_read(const BytecodeChunk& chunk, size_t pc) {
    std::optional<size_t> consumer = place_consumer(chunk, pc);
    if (consumer && chunk.instructions[*consumer].op == O::IndexGet) return consumer;
    return std::nullopt;
}

bool jit_global_place_load_at(const BytecodeChunk& chunk, size_t pc) { return place_consumer(chunk, pc).has_value(); }

bool jit_global_place_index_at(const BytecodeChunk& chunk, size_t pc) {
    for (size_t back = 1; back <= kMostScanned && back <= pc; ++back) {
        std::optional<size_t> consumer = place_consumer(chunk, pc - back);
        if (consumer && *consumer == pc) return true;
    }
    return false;
}

std::optional<size_t> jit_global_element_write_at(const BytecodeChunk& chunk, size_t pc) {
    std::optional<size_t> consumer = place_consumer(chunk, pc);
    if (consumer && chunk.instructions[*consumer].op == O::IndexSet) return consumer;
    return std::nullopt;
}

bool slot_into_global_element(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (!framed(s.mode) || !jit_inline_arrays(s) || !jit_in_frame_slot(s, code[pc].a) || pc + 1 >= s.end) return false;
    // A word the slot holds is read and written in line (frame_words.hpp).
    const Value* sample = slot_sample(s, code[pc].a);
    if ((sample && jit_word_kind_of(*sample) != kSiteMixed) || jit_frame_word_slot(s, code[pc].a)) return false;
    std::optional<size_t> consumer = jit_global_element_write_at(s.chunk, pc + 1);
    if (!consumer || !fusable_run(s, pc, *consumer + 2 - pc)) return false;
    s.stack.push_back(lazy_slot_entry(code[pc].a));
    return true;
}

bool emit_global_place_load(TranslationState& s, size_t pc, const Instruction& ins) {
    if (s.mode == UnitMode::Script || !jit_inline_arrays(s)) return false;
    std::optional<size_t> consumer = place_consumer(s.chunk, pc);
    if (!consumer || !fusable_run(s, pc, *consumer - pc)) return false;
    bool writes = s.chunk.instructions[*consumer].op == O::IndexSet;
    bool written = !s.stack.empty() && (scalar_kind(s.stack.back().kind) || s.stack.back().kind == EntryKind::Slot);
    if (writes ? !written || !fusable_run(s, pc, *consumer + 2 - pc)
               : !jit_global_element_call_use_at(s.chunk, *consumer) &&
                     !jit_global_element_field_at(s.chunk, *consumer) && !scalar_kind(site_kind(s, *consumer)) &&
                     !jit_place_element_use_at(s.chunk, *consumer))
        return false;
    load_place(s, pc, ins, writes);
    return true;
}

// A container the load could not borrow (a struct element, a block in
// the key) refuses a loop unit, which would leave here on every pass;
// elsewhere the VM runs the instruction.
Status<std::string> translate_place_index(TranslationState& s, size_t pc, const Instruction& ins) {
    size_t need = ins.op == O::IndexSet ? 3 : 2;
    bool placed = s.stack.size() >= need && s.stack[s.stack.size() - 2].kind == EntryKind::Place &&
                  s.stack.back().kind == EntryKind::Int;
    EntryKind value = placed && ins.op == O::IndexSet ? s.stack[s.stack.size() - 3].kind : EntryKind::Int;
    if (!placed || (!scalar_kind(value) && value != EntryKind::Slot)) {
        if (s.mode == UnitMode::Loop) return fail(std::string("an element of a container the code does not borrow"));
        exit_here(s, pc);
        return Unit{};
    }
    if (ins.op == O::IndexSet)
        place_write(s, pc);
    else if (!emit_leaf_element_field(s, pc) && !global_element_call_use(s, pc) && !global_element_field(s, pc) &&
             !place_element_use(s, pc))
        place_read(s, pc);
    return Unit{};
}

}  // namespace zorv
