// A frame slot's Value pushed onto the array in another frame slot, and a
// call's result that waits on the VM stack after its kJitExitNotWord
// exit, put where the instructions after the call would put it: pushed
// onto the array in a frame slot, as the VM's `a = push(a, x)` does in
// place (translate_pushed_calls.cpp), or stored as `a[k]` of one
// (translate_element_calls.cpp). Where they would not go on as plainly,
// the result stays there for the VM.
#include <utility>

#include "interpreter/native_functions/collections/in_place_items.hpp"
#include "jit/helpers.hpp"
#include "jit/slot_stores.hpp"
#include "interpreter/value_nesting.hpp"
#include "vm/data_ops.hpp"
#include "vm/global_elements.hpp"
#include "vm/jit_state.hpp"
#include "vm/vm.hpp"

using namespace zorv;

extern "C" {

int64_t jit_push_call_result(JitContext* ctx, const std::string* name, int64_t name_index, int64_t global_only,
                             int64_t slot) {
    if (!ctx || !ctx->vm || ctx->exit_code != kJitExitNotWord || ctx->value_stack->empty()) return 0;
    Vm& vm = *ctx->vm;
    if (vm.frames.empty() || slot < 0 || static_cast<uint64_t>(slot) >= vm.locals_count) return 0;
    if (!vm.locals[slot].is(ValueTag::Array)) return 0;
    // The name is asked after the call, which may have rebound it.
    // An item too deep to hold is left to the builtin to refuse.
    if (!jit_names_builtin(ctx, name, global_only, name_index) || !stored_value_fits(ctx->value_stack->back())) return 0;
    Value item = std::move(ctx->value_stack->back());
    ctx->value_stack->pop_back();
    push_list_item(vm.locals[slot], std::move(item));
    vm.locals_init[slot] = 1;
    ctx->exit_code = 0;
    ctx->exit_message.clear();
    return 1;
}

int64_t jit_push_slot_value(JitContext* ctx, int64_t slot, int64_t from) {
    if (!jit_slot_in_frame(ctx, slot) || !jit_slot_in_frame(ctx, from) || !ctx->vm->locals[slot].is(ValueTag::Array) ||
        !stored_value_fits(ctx->vm->locals[from])) {
        jit_side_exit(ctx, kJitExitNotWord);
        return 0;
    }
    // Copied first: the push may copy a shared array, which could be this Value.
    Value item = ctx->vm->locals[from];
    push_list_item(ctx->vm->locals[slot], std::move(item));
    ctx->vm->locals_init[slot] = 1;
    return 1;
}

int64_t jit_push_slot_element(JitContext* ctx, int64_t slot, int64_t from, int64_t key) {
    size_t at = 0;
    if (!jit_slot_in_frame(ctx, slot) || !jit_slot_in_frame(ctx, from) || !ctx->vm->locals[slot].is(ValueTag::Array) ||
        !array_position(ctx->vm->locals[from], Value::from_int(key), &at) ||
        !stored_value_fits(ctx->vm->locals[from].items()[at])) {
        jit_side_exit(ctx, kJitExitNotWord);
        return 0;
    }
    // Copied first, as jit_push_slot_value copies its Value.
    Value item = ctx->vm->locals[from].items()[at];
    push_list_item(ctx->vm->locals[slot], std::move(item));
    ctx->vm->locals_init[slot] = 1;
    return 1;
}

int64_t jit_push_leaf_result(JitContext* ctx, int64_t slot) {
    Vm& vm = *ctx->vm;
    Value item = std::exchange(vm.jit_state().returned, Value::null());
    if (!vm.frames.empty() && slot >= 0 && static_cast<uint64_t>(slot) < vm.locals_count &&
        vm.locals[slot].is(ValueTag::Array) && stored_value_fits(item)) {
        push_list_item(vm.locals[slot], std::move(item));
        vm.locals_init[slot] = 1;
        return 1;
    }
    ctx->value_stack->push_back(std::move(item));
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_leaf_copy_struct(JitContext* ctx, const Value* receiver, const std::vector<StrRef>* names,
                             const int64_t* words, int64_t kinds) {
    if (!ctx || !ctx->vm || !receiver || !receiver->is(ValueTag::Struct) || !names) return 0;
    // `mut p = self` and each `p.f = v` as the VM makes them: a copy, its
    // fields written where they lie.
    Value copy = *receiver;
    DictMap& fields = copy.mut_fields();
    for (size_t i = 0; i < names->size(); ++i) {
        Value* field = record_field(fields, (*names)[i]);
        if (!field) return 0;
        *field = jit_spilled_word(words, kinds, static_cast<int64_t>(i));
    }
    ctx->vm->jit_state().returned = std::move(copy);
    return 1;
}

int64_t jit_returned_into_element(JitContext* ctx, int64_t slot, int64_t key) {
    ctx->value_stack->push_back(std::exchange(ctx->vm->jit_state().returned, Value::null()));
    jit_side_exit(ctx, kJitExitNotWord);
    return jit_stacked_result_into_element(ctx, slot, key);
}

int64_t jit_call_into_element(JitContext* ctx, int64_t handle, int64_t argc, const int64_t* words, int64_t masks,
                              int64_t slot, int64_t key) {
    // No word is of the kind asked for: the result always waits on the VM stack.
    jit_call_callee_kind(ctx, handle, argc, words, masks, nullptr, kWordValue);
    return jit_stacked_result_into_element(ctx, slot, key);
}

int64_t jit_stacked_result_into_element(JitContext* ctx, int64_t slot, int64_t key) {
    if (!ctx || !ctx->vm || ctx->exit_code != kJitExitNotWord || ctx->value_stack->empty()) return 0;
    Vm& vm = *ctx->vm;
    if (vm.frames.empty() || slot < 0 || static_cast<uint64_t>(slot) >= vm.locals_count) return 0;
    Value& array = vm.locals[slot];
    if (!array.is(ValueTag::Array) || key < 0 || static_cast<uint64_t>(key) >= array.items().size()) return 0;
    // IndexSetInPlace's write as the VM makes it into a mutable local's
    // array at a position inside it (the code checked the binding).
    store_list_item(array, static_cast<size_t>(key), std::move(ctx->value_stack->back()));
    ctx->value_stack->pop_back();
    ctx->exit_code = 0;
    ctx->exit_message.clear();
    return 1;
}

}  // extern "C"
