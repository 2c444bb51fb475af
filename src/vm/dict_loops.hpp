#pragma once
// `for k in d` of a dictionary into frame slots: the loop's iterable slot
// holds the dictionary itself and the step reads the key at the position
// from its entries, instead of a key array built before the loop. The held
// copy never changes while the loop walks it (a write in the body copies
// it first), so the keys, their order and a body that adds or removes keys
// behave as with the array. Taken only for a loop whose body neither
// writes the dictionary's name nor breaks out (either would leave the
// dictionary shared after the loop), while the name still means the
// builtin; anything else runs the call as written. An array is its own
// iterable in every loop: the call is skipped for it wherever it stands.
#include <vector>

#include "bytecode/chunk.hpp"

namespace zorv {

class Vm;

// Marks such loop heads of `chunk`'s fused code (vm_kind::ForDictCall in
// place of the key array call's GlobalCall), and the other calls of it
// vm_kind::ForArrayCall.
void mark_dict_loops(const BytecodeChunk& chunk, std::vector<Instruction>& code);

// At a marked call: whether its name still means the builtin.
bool for_iterable_call(const Vm& vm, const Instruction& call);

}  // namespace zorv
