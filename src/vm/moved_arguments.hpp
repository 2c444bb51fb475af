#pragma once
// `x = f(x, ...)` inside a function, with x a slot no closure captures,
// read nowhere before the store and outside every try of the function:
// x's value is moved into the call instead of shared, so the callee holds
// it alone and can grow it in place. If the call fails, the frame that
// held x unwinds with it, so the emptied slot is never seen. Taken only
// while f names a function of bytecode (a builtin keeps its own in-place
// updates of `x = push(x, ...)`).
#include <vector>

#include "bytecode/chunk.hpp"

namespace zorv {

class Vm;

// Marks those loads in `chunk`'s fused code (vm_kind::LoadLocalMove: slot
// a, callee name b, LoadVar when c).
void mark_moved_arguments(const BytecodeChunk& chunk, std::vector<Instruction>& code);

// Whether a closure made in `chunk` captures its local `slot`: the closure
// could then read or write it behind the code's back.
bool slot_captured(const BytecodeChunk& chunk, uint32_t slot);

// At a marked load: whether the value may be moved now.
bool moves_argument(const Vm& vm, const Instruction& load);

// A local read for the last time: `return S { f: push(s.f, x) }` and
// `mut c = s` followed by straight code to the function's Return that
// reads s no more, outside every try, with no closure capturing s. Its
// load becomes a LoadLocalMove without a callee (b = kNoCallee); before
// a FieldGet (c = kFieldFollows, d the field's name) a record the slot
// holds alone gives up the field instead of sharing it, so the call it
// feeds holds that value alone too.
void mark_dying_locals(const BytecodeChunk& chunk, std::vector<Instruction>& code);

inline constexpr uint32_t kNoCallee = UINT32_MAX;
inline constexpr uint32_t kFieldFollows = 2;

// At a LoadLocalMove of a field: moves the field onto the stack when the
// slot's struct may give it up now; false leaves both as they are.
bool push_moved_field(Vm& vm, const Instruction& load);

// `return push(a, x)` (or another growing builtin) in a function: the
// frame's slots give the collection up before the item goes in, since
// the return ends them. False where that does not apply.
bool grow_returned_collection(Vm& vm);

}  // namespace zorv
