#pragma once
// Words read from slots kept in the frame: a slot that holds a struct, an
// array or null on some paths (`let t = i[1]` of an item that is null or a
// Float) and a word on others is read where it lies at a LoadLocal that no
// other run takes, once its tag is the kind the load's site last met;
// another kind notes itself at the site (the unit is compiled again for
// it) and leaves before the load, so the VM reads the slot.
#include <cstddef>
#include <cstdint>

#include "jit/context.hpp"

namespace zorv {

struct TranslationState;

// At such a LoadLocal: the slot's word pushed (false: no code, as for a
// slot the unit has no frame for).
bool frame_word_load(TranslationState& s, size_t pc);

}  // namespace zorv

extern "C" {
// The word of the slot's value when it is of kind `expected`; otherwise a
// side exit that changed nothing, the value's kind noted at `site`.
int64_t jit_frame_slot_word(zorv::JitContext* ctx, int64_t slot, int64_t* site, int64_t expected);
}
