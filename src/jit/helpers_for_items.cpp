// The helper of `for x in a` steps over items that are no words
// (for_items.hpp): the VM's array step and the store of its item.
#include "jit/for_items.hpp"
#include "jit/slot_stores.hpp"
#include "vm/vm.hpp"

using namespace zorv;

extern "C" {

int64_t jit_for_item_into_slot(JitContext* ctx, int64_t iterable, int64_t position, int64_t to) {
    if (!jit_slot_in_frame(ctx, iterable) || !jit_slot_in_frame(ctx, to) || position < 0 ||
        !ctx->vm->locals[iterable].is(ValueTag::Array)) {
        jit_side_exit(ctx, kJitExitNotWord);
        return 0;
    }
    const std::vector<Value>& items = ctx->vm->locals[iterable].items();
    if (static_cast<uint64_t>(position) >= items.size()) return 0;
    // Copied first, as the VM's step pushes it before the store takes it.
    Value item = items[static_cast<size_t>(position)];
    jit_store_into_slot(*ctx->vm, to, std::move(item));
    return 1;
}

}  // extern "C"
