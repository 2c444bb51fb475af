// The slow path of words read from frame slots (frame_words.hpp).
#include "jit/frame_words.hpp"
#include "jit/site_kinds.hpp"
#include "vm/vm.hpp"

using namespace zorv;

extern "C" {

int64_t jit_frame_slot_word(JitContext* ctx, int64_t slot, int64_t* site, int64_t expected) {
    bool in_frame = ctx && ctx->vm && !ctx->vm->frames.empty() && slot >= 0 &&
                    static_cast<uint64_t>(slot) < ctx->vm->locals_count;
    int64_t word = 0;
    if (in_frame && jit_site_word(ctx, site, expected, ctx->vm->locals[slot], word)) return word;
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

}  // extern "C"
