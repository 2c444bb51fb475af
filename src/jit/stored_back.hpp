#pragma once
// Operations computed into their left operand's register instead of a
// new one: `v = v op y`, whose result the next instruction stores into
// the variable its left operand reads, and a temporary word nothing else
// holds.
#include <cstddef>

#include "jit/translation.hpp"

namespace zorv {

// The variable of kind `kind` the operation at `pc` stores its result
// back into, when nothing else reads it and no jump lands between; -1
// otherwise. `a` is the left operand, popped already.
int jit_stored_back_var(const TranslationState& s, size_t pc, const StackEntry& a, EntryKind kind);

// The entry the operation pushes once the variable holds its result: the
// variable itself (its store then only sets the dirty bit, set here as
// the store would set it).
StackEntry jit_stored_back_entry(TranslationState& s, size_t pc, int var);

// Whether `entry` (popped already) is an Int or Bool word in a register
// of its own that nothing the code may still read holds: no entry left
// on the stack (a Dup's copy), no variable (a parameter an inlined body
// shares), no snapshot an exit of a run leaves with.
bool jit_temporary_free(const TranslationState& s, const StackEntry& entry);

}  // namespace zorv
