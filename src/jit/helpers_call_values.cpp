// The placings of a global call's Value result (global_call_values.hpp):
// each places it by the VM's own rules for the instructions that follow
// the Call, or leaves it on the VM stack for the VM to run them.
#include <bit>
#include <utility>

#include "jit/global_call_values.hpp"
#include "jit/helpers.hpp"
#include "jit/site_kinds.hpp"
#include "jit/slot_stores.hpp"
#include "vm/data_ops.hpp"
#include "vm/jit_state.hpp"
#include "vm/vm.hpp"

using namespace zorv;

namespace {

// The result the VM goes on with after the Call: a side exit.
int64_t left_on_stack(JitContext* ctx, Value value) {
    ctx->value_stack->push_back(std::move(value));
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

// 1 for a name that did not resolve (the VM loads it again), 0 after a
// failed call.
int64_t not_called(bool unresolved) { return unresolved ? 1 : 0; }

// The words of the parts the plan names, each of its kind, into `out`;
// false (a site learning the part's kind) when one is of another kind or
// missing, or the value is no array.
bool take_parts(JitContext* ctx, const Value& value, const int64_t* plan, int64_t* out) {
    if (!value.is(ValueTag::Array)) return false;
    const std::vector<Value>& items = value.items();
    int64_t count = plan[0];
    bool values = false;
    for (int64_t i = 0; i < count; ++i) {
        int64_t place = plan[1 + 2 * i], kind = plan[2 + 2 * i];
        if (kind == kWordSlot) [[unlikely]] {
            if (!jit_slot_in_frame(ctx, place)) return false;
            values = true;
            continue;
        }
        if (static_cast<size_t>(i) >= items.size() ||
            !jit_site_word(ctx, reinterpret_cast<int64_t*>(place), kind, items[static_cast<size_t>(i)], out[i]))
            return false;
    }
    // Past the checks nothing fails: a part past the end binds null, as the
    // VM's pattern item gives it.
    for (int64_t i = 0; values && i < count; ++i) {
        if (plan[2 + 2 * i] != kWordSlot) continue;
        Value part = static_cast<size_t>(i) < items.size() ? items[static_cast<size_t>(i)] : Value::null();
        jit_store_into_slot(*ctx->vm, plan[1 + 2 * i], std::move(part));
    }
    return true;
}

}  // namespace

extern "C" {

int64_t jit_call_global_into_slot(JitContext* ctx, const std::string* name, int64_t name_index, int64_t global_only,
                                  int64_t argc, const int64_t* words, int64_t masks, int64_t slot) {
    bool unresolved = false;
    std::optional<Value> result =
        jit_global_call_value(ctx, name, name_index, global_only, argc, words, masks, unresolved);
    if (!result) return not_called(unresolved);
    if (!jit_slot_in_frame(ctx, slot)) return left_on_stack(ctx, std::move(*result));
    jit_store_into_slot(*ctx->vm, slot, std::move(*result));
    return 1;
}

int64_t jit_call_global_into_element(JitContext* ctx, const std::string* name, int64_t name_index,
                                     int64_t global_only, int64_t argc, const int64_t* words, int64_t masks,
                                     int64_t slot, int64_t key) {
    bool unresolved = false;
    std::optional<Value> result =
        jit_global_call_value(ctx, name, name_index, global_only, argc, words, masks, unresolved);
    if (!result) return not_called(unresolved);
    if (!jit_slot_in_frame(ctx, slot) || !ctx->vm->locals[slot].is(ValueTag::Array))
        return left_on_stack(ctx, std::move(*result));
    // The write's own checks, made first: a refused write leaves the array
    // as it was for the VM's IndexSetInPlace, which raises its error.
    Value& array = ctx->vm->locals[slot];
    size_t length = array.items().size();
    int64_t position = key < 0 ? key + static_cast<int64_t>(length) : key;
    if (position < 0 || static_cast<uint64_t>(position) >= length) return left_on_stack(ctx, std::move(*result));
    return vm_write_index(nullptr, array, Value::from_int(key), std::move(*result)).ok() ? 1 : 0;
}

int64_t jit_slot_into_items(JitContext* ctx, int64_t slot, const int64_t* plan, int64_t* out) {
    if (jit_slot_in_frame(ctx, slot) && take_parts(ctx, ctx->vm->locals[slot], plan, out)) return 1;
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_call_global_into_items(JitContext* ctx, const std::string* name, int64_t name_index,
                                   int64_t global_only, int64_t argc, const int64_t* words, int64_t masks,
                                   const int64_t* plan, int64_t* out) {
    bool unresolved = false;
    std::optional<Value> result =
        jit_global_call_value(ctx, name, name_index, global_only, argc, words, masks, unresolved);
    if (!result) return not_called(unresolved);
    // Every part is checked before the code binds any: a miss binds none.
    if (!take_parts(ctx, *result, plan, out)) return left_on_stack(ctx, std::move(*result));
    return 1;
}

int64_t jit_call_native_into_items(JitContext* ctx, Value* callee, const std::string* name, int64_t argc,
                                   const int64_t* words, int64_t masks, const int64_t* plan, int64_t* out) {
    std::optional<Value> result = jit_native_call_value(ctx, callee, name, argc, words, masks);
    if (!result) return 0;
    if (!take_parts(ctx, *result, plan, out)) return left_on_stack(ctx, std::move(*result));
    return 1;
}

int64_t jit_call_global_return(JitContext* ctx, const std::string* name, int64_t name_index, int64_t global_only,
                               int64_t argc, const int64_t* words, int64_t masks) {
    bool unresolved = false;
    std::optional<Value> result =
        jit_global_call_value(ctx, name, name_index, global_only, argc, words, masks, unresolved);
    if (!result) return not_called(unresolved);
    int64_t kind = jit_word_kind_of(*result);
    if (kind == kWordInt || kind == kWordFloat || kind == kWordBool) {
        ctx->return_int = kind == kWordFloat ? std::bit_cast<int64_t>(result->as_float())
                          : kind == kWordBool ? int64_t{result->as_bool()}
                                              : result->as_int();
        ctx->return_kind = kind;
    } else {
        ctx->vm->jit_state().returned = std::move(*result);
        ctx->return_kind = kWordValue;
    }
    ctx->has_return = true;
    return 1;
}

}  // extern "C"
