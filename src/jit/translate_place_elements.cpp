// Elements of a global's array that are themselves no words (an inner
// array, `g[i]` of an array of arrays), taken where the global's place
// lies: `for x in g[i]` and `t = g[i]` put the element into a frame slot
// as the VM's IndexGet, the builtin's call and the store would, `h[k] =
// g[i]` into another global's element, and `len(g[i])` measures it there.
// A name rebound, an element of another kind or a key out of range exits
// before the IndexGet, with the global and the key as its load pushed
// them: the VM reads the element itself.
#include <optional>

#include "jit/helpers.hpp"
#include "jit/inline_builtins.hpp"
#include "jit/site_kinds.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

enum class ElementUse : uint8_t { None, Iterable, Store, Length, Copy };

bool names(const BytecodeChunk& chunk, const Instruction& ins, const char* name) {
    return (ins.op == O::LoadVar || ins.op == O::LoadGlobal) && ins.a < chunk.names.size() &&
           chunk.names[ins.a]->text == name;
}

// `h[k] = g[i]` after the IndexGet at `pc`: the load of a global, a key a
// slot or an Int constant gives, the IndexSet and its write-back to that
// global.
bool written_into_element(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    if (pc + 2 >= code.size() || jit_global_element_write_at(chunk, pc + 1) != pc + 3) return false;
    const Instruction& key = code[pc + 2];
    return key.op == O::LoadLocal || (key.op == O::LoadConst && key.a < chunk.constants.size() &&
                                      chunk.constants[key.a].kind() == Constant::Kind::Int);
}

// What follows the IndexGet at `pc`, and the instructions it covers.
ElementUse use_after(const BytecodeChunk& chunk, size_t pc, size_t& covered) {
    const auto& code = chunk.instructions;
    if (pc + 2 < code.size() && code[pc + 2].op == O::Call && code[pc + 2].a == 1) {
        if (names(chunk, code[pc + 1], kForIterableName) && jit_slot_store_at(chunk, pc + 3)) {
            covered = 4;
            return ElementUse::Iterable;
        }
        if (names(chunk, code[pc + 1], "len")) {
            covered = 2;
            return ElementUse::Length;
        }
    }
    if (jit_slot_store_at(chunk, pc + 1)) {
        covered = 2;
        return ElementUse::Store;
    }
    if (written_into_element(chunk, pc)) {
        covered = 5;
        return ElementUse::Copy;
    }
    return ElementUse::None;
}

// Whether the global a load names held an array of words when the unit
// was made: its elements are read and written in line instead.
bool holds_words(const TranslationState& s, const Instruction& load) {
    if (!s.global_sample || load.a >= s.chunk.names.size()) return false;
    std::optional<Value> sample = (*s.global_sample)(s.chunk.names[load.a]->text);
    if (!sample || !sample->is(ValueTag::Array) || sample->items().empty()) return false;
    return jit_word_kind_of(sample->items()[0]) != kSiteMixed;
}

// `h[k] = g[i]` (written_into_element after the IndexGet at `pc`): the
// written global's place and the key's word found, then one helper call
// that checks all before it writes; the places known before it stand after
// it, as after an element write's slow path.
void copy_into_element(TranslationState& s, size_t pc, x86::Gp from, x86::Gp from_key, asmjit::Label exit) {
    const Instruction& load = s.chunk.instructions[pc + 1];
    const Instruction& key = s.chunk.instructions[pc + 2];
    x86::Gp to = jit_global_place(s, load, &s.chunk.names[load.a]->text, true, exit);
    StackEntry word;
    word.kind = EntryKind::Int;
    if (key.op == O::LoadLocal) {
        word.var = s.var_of_slot.at(key.a);
    } else {
        word.lazy = true;
        word.constant = std::get<int64_t>(s.chunk.constants[key.a].value);
    }
    x86::Gp to_key = entry_value(s, word);
    KnownSet known = jit_places_before_call(s);
    x86::Gp done = s.cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_place_element_copy), {s.ctx, from, from_key, to, to_key}, &done);
    check_exit_code(s, exit);
    jit_places_after_call(s, known, pc + 6);
}

}  // namespace

bool jit_place_element_use_at(const BytecodeChunk& chunk, size_t pc) {
    size_t covered = 0;
    return pc < chunk.instructions.size() && chunk.instructions[pc].op == O::IndexGet &&
           use_after(chunk, pc, covered) != ElementUse::None;
}

bool place_element_use(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    size_t covered = 0;
    ElementUse use = use_after(s.chunk, pc, covered);
    if (use == ElementUse::None || !fusable_run(s, pc, covered)) return false;
    std::optional<uint32_t> slot = use == ElementUse::Length ? std::nullopt : jit_slot_store_at(s.chunk, pc + covered - 1);
    // The slot stays in the frame (a container the unit leaves there).
    if (slot && s.var_of_slot.count(*slot)) return false;
    if (use == ElementUse::Copy && (!int_key_load(s, code[pc + 2]) || holds_words(s, code[pc + 1]))) return false;
    asmjit::Label exit = side_exit(s, pc);
    if (use == ElementUse::Iterable || use == ElementUse::Length) {
        const Instruction& load = code[pc + 1];
        if (!emit_builtin_check(s, s.chunk.names[load.a]->text, load.op == O::LoadGlobal, exit)) {
            s.exits.pop_back();
            return false;
        }
    }
    StackEntry key = s.stack.back();
    StackEntry place = s.stack[s.stack.size() - 2];
    x86::Gp key_word = entry_value(s, key);
    if (use == ElementUse::Copy) {
        copy_into_element(s, pc, place.reg, key_word, exit);
        s.stack.resize(s.stack.size() - 2);
        s.fused = covered;
        return true;
    }
    if (use == ElementUse::Length) {
        StackEntry out = new_entry(s, EntryKind::Int);
        call_helper(s, reinterpret_cast<const void*>(&jit_place_element_len), {s.ctx, place.reg, key_word}, &out.reg);
        check_exit_code(s, exit);
        s.stack.resize(s.stack.size() - 2);
        s.stack.push_back(out);
    } else {
        x86::Gp done = s.cc.newInt64();
        call_helper(s, reinterpret_cast<const void*>(&jit_place_element_to_slot),
                    {s.ctx, place.reg, key_word, asmjit::imm(*slot), asmjit::imm(use == ElementUse::Iterable ? 1 : 0)},
                    &done);
        check_exit_code(s, exit);
        s.stack.resize(s.stack.size() - 2);
    }
    s.fused = covered;
    return true;
}

}  // namespace zorv
