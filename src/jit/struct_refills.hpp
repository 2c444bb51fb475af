#pragma once
// Struct refills: a leaf's struct literal stored into the frame slot its
// caller names, when that slot holds the only reference to a record of
// the literal's type and field layout, is written into that record in
// place. The VM would build a new record and drop the old one at the
// store; no one else can see the old one, so the outcome is the same
// without the allocation, the copy of the site's table and the free.
#include <cstdint>

#include "jit/context.hpp"
#include "jit/translation.hpp"

namespace zorv {

// What `JitContext::struct_into` holds once a leaf refilled the slot.
inline constexpr int64_t kJitStructRefilled = -2;

// Compiled code's side: names slot `to` for `leaf` before its call, and
// after it leaves in `refilled` whether the leaf refilled it (the hint
// reset to none on every path).
void emit_struct_into_hint(TranslationState& s, const void* leaf, int64_t to);
void emit_struct_into_outcome(TranslationState& s, asmjit::x86::Gp refilled);
// In a leaf's return of the literal at `pc`, its `count` words the top of
// the stack: when the caller named a slot for this leaf, the refill is
// tried first, and the leaf returns 1 if it took; else the code goes on
// to the literal.
void emit_leaf_refill(TranslationState& s, size_t pc, size_t count);

}  // namespace zorv
