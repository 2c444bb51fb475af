#pragma once
// `for x in a` of an array in a frame slot whose items are no words (arrays,
// structs, texts, null): the step, LoadLocal a, LoadLocal position,
// ForNext end, then StoreLocal x (or DefineLocal x) and Pop, is one helper
// call that copies the item into x where x lies in the frame, as the VM's
// step and store put it there; past the last item the code jumps to the
// loop's end. Any other iterable (a generator, a text) or a position the
// VM would refuse leaves before the step, so the VM takes it.
#include <cstddef>
#include <cstdint>
#include <set>

#include "bytecode/chunk.hpp"
#include "jit/context.hpp"

namespace zorv {

struct TranslationState;

// Whether the five instructions from `pc` are such a step and its store.
bool jit_for_item_store_at(const BytecodeChunk& chunk, size_t pc);
// The item slots of steps whose array is seen to hold no words: they stay
// in the frame.
void plan_for_item_slots(const TranslationState& s, std::set<size_t>& containers);
// At the step's first LoadLocal: its code, when the item slot stays in
// the frame (false: the usual step translates it).
bool for_item_into_slot(TranslationState& s, size_t pc);

}  // namespace zorv

extern "C" {
// The step's helper: 1 with the item stored into slot `to`, 0 past the
// last item; a side exit that changed nothing for anything else.
int64_t jit_for_item_into_slot(zorv::JitContext* ctx, int64_t iterable, int64_t position, int64_t to);
}
