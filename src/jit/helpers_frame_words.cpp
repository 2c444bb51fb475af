// The helpers of words read from and stored into frame slots (frame_words.hpp).
#include "jit/frame_words.hpp"
#include "jit/site_kinds.hpp"
#include "jit/slot_stores.hpp"
#include "vm/vm.hpp"

using namespace zorv;

extern "C" {

// A returned 0 may be the slot's own word or a miss, so only the side exit tells the two apart.
int64_t jit_frame_slot_word(JitContext* ctx, int64_t slot, int64_t* site, int64_t expected) {
    int64_t word = 0;
    if (jit_slot_in_frame(ctx, slot) && jit_site_word(ctx, site, expected, ctx->vm->locals[slot], word)) return word;
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

// Gives 1 once the word is stored as a Value; a slot outside the frame gets 0 and a side exit
// before anything is written.
int64_t jit_store_frame_word(JitContext* ctx, int64_t slot, int64_t word, int64_t kind) {
    if (!jit_slot_in_frame(ctx, slot)) {
        jit_side_exit(ctx, kJitExitNotWord);
        return 0;
    }
    jit_store_into_slot(*ctx->vm, slot, jit_word_value(word, kind));
    return 1;
}

}  // extern "C"
