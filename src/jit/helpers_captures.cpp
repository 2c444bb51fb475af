// Captured variables read and written from compiled code through the
// VM's own capture cells, as LoadCapture and StoreCapture go. A capture
// with no cell (a global the VM looks up), or a Value that is no word of
// the compiled kind, is a side exit that changed nothing.
#include <mutex>

#include "jit/helpers.hpp"
#include "jit/site_kinds.hpp"
#include "vm/handlers.hpp"
#include "vm/vm.hpp"

namespace zorv {

namespace {

// The cell of capture `index` of the function running on the VM's frame.
CaptureCell* running_cell(JitContext* ctx, int64_t index) {
    if (!ctx || !ctx->vm || index < 0 || ctx->vm->frames.empty()) return nullptr;
    auto at = static_cast<uint32_t>(index);
    if (CaptureCell* known = known_capture_cell(*ctx->vm, at)) return known;
    return capture_cell_for(*ctx->vm, at);
}

}  // namespace

extern "C" {

int64_t jit_load_capture_word(JitContext* ctx, int64_t index, int64_t* site, int64_t expected) {
    if (CaptureCell* cell = running_cell(ctx, index)) {
        std::lock_guard lock(cell->mutex);
        // The common kind first, as jit_site_word would answer it.
        if (expected == kWordInt && cell->value.is(ValueTag::Int)) return cell->value.as_int();
        int64_t word = 0;
        if (jit_site_word(ctx, site, expected, cell->value, word)) return word;
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_store_capture_word(JitContext* ctx, int64_t index, int64_t word, int64_t kind) {
    if (CaptureCell* cell = running_cell(ctx, index)) {
        std::lock_guard lock(cell->mutex);
        cell->value = jit_word_value(word, kind);
        return 1;
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

}  // extern "C"

}  // namespace zorv
