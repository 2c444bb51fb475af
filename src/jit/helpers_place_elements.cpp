// Helpers of the inner elements of a global's array (see
// translate_place_elements.cpp): the element by the VM's read rules put
// into a frame slot or into another global array's element, or its
// length; anything else is a side exit that changed nothing.
#include "interpreter/value_nesting.hpp"
#include "jit/helpers.hpp"
#include "jit/slot_stores.hpp"
#include "vm/data_ops.hpp"
#include "vm/global_elements.hpp"
#include "vm/vm.hpp"

using namespace zorv;

namespace {

int64_t refuse(JitContext* ctx) {
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

}  // namespace

extern "C" {

int64_t jit_place_element_to_slot(JitContext* ctx, const Value* place, int64_t key, int64_t slot, int64_t iterable) {
    if (!place || !jit_slot_in_frame(ctx, slot)) return refuse(ctx);
    auto element = vm_index_value(*place, Value::from_int(key));
    // The builtin gives an array back as it is; of anything else it makes another.
    if (!element.ok() || (iterable && !element->is(ValueTag::Array))) return refuse(ctx);
    jit_store_into_slot(*ctx->vm, slot, std::move(element).value());
    return 1;
}

int64_t jit_place_element_copy(JitContext* ctx, const Value* from, int64_t from_key, Value* to, int64_t to_key) {
    if (!ctx || !from || !to || !from->is(ValueTag::Array)) return refuse(ctx);
    const std::vector<Value>& items = from->items();
    size_t at = 0;
    // Negative keys count from the end: the VM's business.
    if (static_cast<uint64_t>(from_key) >= items.size() || !array_position(*to, Value::from_int(to_key), &at))
        return refuse(ctx);
    // Copied first: both may be elements of one array, which the store may copy.
    Value element = items[static_cast<size_t>(from_key)];
    if (element.has_object() && !stored_value_fits(element)) return refuse(ctx);
    store_list_item(*to, at, std::move(element));
    return 1;
}

int64_t jit_slot_to_place_element(JitContext* ctx, int64_t slot, Value* to, int64_t key) {
    size_t at = 0;
    if (!to || !jit_slot_in_frame(ctx, slot) || !array_position(*to, Value::from_int(key), &at)) return refuse(ctx);
    Value value = ctx->vm->locals[slot];
    if (value.has_object() && !stored_value_fits(value)) return refuse(ctx);
    store_list_item(*to, at, std::move(value));
    return 1;
}

int64_t jit_place_element_len(JitContext* ctx, const Value* place, int64_t key) {
    if (!ctx || !place || !place->is(ValueTag::Array)) return refuse(ctx);
    const std::vector<Value>& items = place->items();
    // An unsigned test: a negative key counts from the end, the VM's business.
    if (static_cast<uint64_t>(key) >= items.size()) return refuse(ctx);
    const Value& element = items[static_cast<size_t>(key)];
    if (!element.is(ValueTag::Array)) return refuse(ctx);
    return static_cast<int64_t>(element.items().size());
}

}  // extern "C"
