// Elements of a global's array that are themselves no words (an inner
// array, `g[i]` of an array of arrays), taken where the global's place
// lies: `for x in g[i]` and `t = g[i]` put the element into a frame slot
// as the VM's IndexGet, the builtin's call and the store would, and
// `len(g[i])` measures it there. A name rebound, an element of another
// kind or a key out of range exits before the IndexGet, with the global
// and the key as its load pushed them: the VM reads the element itself.
#include <optional>

#include "jit/helpers.hpp"
#include "jit/inline_builtins.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

enum class ElementUse : uint8_t { None, Iterable, Store, Length };

bool names(const BytecodeChunk& chunk, const Instruction& ins, const char* name) {
    return (ins.op == O::LoadVar || ins.op == O::LoadGlobal) && ins.a < chunk.names.size() &&
           chunk.names[ins.a]->text == name;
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
    return ElementUse::None;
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
    asmjit::Label exit = side_exit(s, pc);
    if (use != ElementUse::Store) {
        const Instruction& load = code[pc + 1];
        if (!emit_builtin_check(s, s.chunk.names[load.a]->text, load.op == O::LoadGlobal, exit)) {
            s.exits.pop_back();
            return false;
        }
    }
    StackEntry key = s.stack.back();
    StackEntry place = s.stack[s.stack.size() - 2];
    x86::Gp key_word = entry_value(s, key);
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
