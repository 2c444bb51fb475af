// Array literals of words that compiled code builds (translate_elements.cpp):
// one stored into a frame slot, one returned by a function unit, one
// pushed onto a slot's array (`a = push(a, [x, y])`). Each is
// made as MakeArray makes it, on the VM stack with its depth check, so a
// refused literal leaves for the VM's own MakeArray to raise.
#include <vector>

#include "interpreter/native_functions/collections/in_place_items.hpp"
#include "jit/helpers.hpp"
#include "jit/site_kinds.hpp"
#include "jit/slot_stores.hpp"
#include "vm/data_ops.hpp"
#include "vm/jit_state.hpp"
#include "vm/vm.hpp"

using namespace zorv;

namespace {

int64_t refuse(JitContext* ctx) {
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

// The spilled words (Bool bit i, Float bit 32 + i of `kinds`) pushed as
// MakeArray pushes its array; false when the VM refused it.
bool push_word_array(Vm& vm, const int64_t* words, int64_t count, int64_t kinds) {
    std::vector<Value> items;
    items.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) items.push_back(jit_spilled_word(words, kinds, i));
    return push_new_collection(vm, value_array(std::move(items)), "building array literal") == Flow::Next;
}

}  // namespace

extern "C" {

int64_t jit_new_array_slot(JitContext* ctx, const int64_t* words, int64_t count, int64_t kinds, int64_t to) {
    if (!jit_slot_in_frame(ctx, to) || !ctx->value_stack || !push_word_array(*ctx->vm, words, count, kinds))
        return refuse(ctx);
    return jit_pushed_into_slot(*ctx->vm, to);
}

int64_t jit_push_new_array_slot(JitContext* ctx, const int64_t* words, int64_t count, int64_t kinds, int64_t slot) {
    if (!jit_slot_in_frame(ctx, slot) || !ctx->vm->locals[slot].is(ValueTag::Array) || !ctx->value_stack ||
        !push_word_array(*ctx->vm, words, count, kinds))
        return refuse(ctx);
    Vm& vm = *ctx->vm;
    Value item = std::move(vm.stack.back());
    vm.stack.pop_back();
    // The VM's in-place push: a shared array is copied first.
    push_list_item(vm.locals[slot], std::move(item));
    vm.locals_init[slot] = 1;
    return 1;
}

int64_t jit_new_array_return(JitContext* ctx, const int64_t* words, int64_t count, int64_t kinds) {
    if (!ctx || !ctx->vm || !ctx->value_stack || !push_word_array(*ctx->vm, words, count, kinds))
        return refuse(ctx);
    Vm& vm = *ctx->vm;
    vm.jit_state().returned = std::move(vm.stack.back());
    vm.stack.pop_back();
    ctx->return_kind = kWordValue;
    ctx->has_return = true;
    return 1;
}

}  // extern "C"
