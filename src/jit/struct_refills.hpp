#pragma once
// Struct refills: a leaf's struct literal stored into the Value its
// caller names (a frame slot, an element of an array no one else holds),
// when that Value holds the only reference to a record of the literal's
// type and field layout, is written into that record in place. The VM
// would build a new record and drop the old one at the store; no one else
// can see the old one, so the outcome is the same without the allocation,
// the copy of the site's table and the free.
#include <cstdint>

#include "jit/context.hpp"
#include "jit/translation.hpp"

extern "C" {
// The address of the JIT state's temporary `index`.
int64_t jit_temp_place(zorv::JitContext* ctx, int64_t index);
}

namespace zorv {

// A leaf's result word when it refilled the named Value's record (a
// literal it built returns 1, a failed check 0).
inline constexpr int64_t kJitStructRefilled = 2;

// Compiled code's side, around a leaf call whose struct result is stored
// at once: names frame slot `to`, or element `key` of the array in frame
// slot `slot` (nothing when the slot is out of the frame, the array is
// shared or the key out of its bounds: the VM's store would copy or fail),
// for `leaf`; and, after the call, the hint reset on every path.
void emit_slot_struct_into(TranslationState& s, const void* leaf, int64_t to);
void emit_element_struct_into(TranslationState& s, const void* leaf, uint32_t slot, asmjit::x86::Gp key);
void emit_struct_into_reset(TranslationState& s);
// Names the Value at `place` (an operator's temporary) for `leaf`.
void emit_place_struct_into(TranslationState& s, const void* leaf, asmjit::x86::Gp place);
// After a leaf call that named a Value: on to `done` when the leaf refilled
// it (its result `word`), else the struct it returned stored by helper
// `store` (a raise leaves at `outcome`).
void emit_refilled_or_stored(TranslationState& s, asmjit::x86::Gp word, asmjit::Label done, const void* store,
                             std::initializer_list<asmjit::Operand> args, asmjit::Label outcome);
// In a leaf's return of the literal at `pc`, its `count` words the top of
// the stack: when the caller named a Value for this leaf, the refill is
// tried first, and the leaf returns kJitStructRefilled if it took; else
// the code goes on to the literal.
void emit_leaf_refill(TranslationState& s, size_t pc, size_t count);

}  // namespace zorv
