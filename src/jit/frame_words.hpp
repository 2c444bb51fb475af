#pragma once
// Words read from and stored into slots kept in the frame: a slot that
// holds a struct, an array or null on some paths (`let t = i[1]` of an
// item that is null or a Float, `mut best = null`) and a word on others is
// read where it lies at a LoadLocal that no other run takes, once its tag
// is the kind the load's site last met; another kind notes itself at the
// site (the unit is compiled again for it) and leaves before the load, so
// the VM reads the slot. A word or null stored there is the VM's store.
#include <cstddef>
#include <cstdint>
#include <set>

#include "jit/context.hpp"

namespace zorv {

struct TranslationState;

// Slots compared with null whose every store takes an element read, null
// or another slot's value (`let t = i[1]`, `mut best = null`, `best = i`):
// they stay in the frame, where null and words lie alike.
void plan_nullable_slots(const TranslationState& s, std::set<size_t>& containers);
// Whether the slot is one of those.
bool jit_frame_word_slot(const TranslationState& s, size_t slot);
// At a LoadLocal of such a slot: its word pushed (false: no code).
bool frame_word_load(TranslationState& s, size_t pc);
// At a StoreLocal or DefineLocal of such a slot with a word or null on
// top: the store (the entry stays for the Pop; false: no code).
bool frame_word_store(TranslationState& s, size_t pc);

}  // namespace zorv

extern "C" {
// The word of the slot's value when it is of kind `expected`; otherwise a
// side exit that changed nothing, the value's kind noted at `site`.
int64_t jit_frame_slot_word(zorv::JitContext* ctx, int64_t slot, int64_t* site, int64_t expected);
// The store of a word of `kind` (null too) into the slot: 1, or a side
// exit that changed nothing for a slot outside the frame.
int64_t jit_store_frame_word(zorv::JitContext* ctx, int64_t slot, int64_t word, int64_t kind);
}
