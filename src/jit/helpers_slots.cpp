// Values the compiled code leaves in their frame slots (arrays, structs,
// texts): copied from slot to slot as DefineLocal and StoreLocal copy
// them, a struct compared with null, an array's or a dictionary's length
// as `len` gives it, a word pushed onto an array as the VM's
// `a = push(a, x)` does, and elements moved between an array in a slot and
// another slot or element by the VM's index rules. Anything else is a
// side exit that changed nothing.
#include <bit>
#include <optional>

#include "interpreter/native_functions/collections/in_place_items.hpp"
#include "interpreter/value_ops.hpp"
#include "jit/helpers.hpp"
#include "jit/site_kinds.hpp"
#include "jit/slot_stores.hpp"
#include "vm/data_ops.hpp"
#include "vm/operator_methods.hpp"
#include "vm/vm.hpp"

using namespace zorv;

namespace {

// The array in a frame slot, or null.
Value* array_slot(JitContext* ctx, int64_t slot) {
    if (!jit_slot_in_frame(ctx, slot) || !ctx->vm->locals[slot].is(ValueTag::Array)) return nullptr;
    return &ctx->vm->locals[slot];
}

// The element of the slot's array (or the character of its text) at `key`
// by the VM's read rules (a negative key counts from the end), or nothing.
std::optional<Value> slot_element(JitContext* ctx, int64_t slot, int64_t key) {
    if (!jit_slot_in_frame(ctx, slot)) return std::nullopt;
    const Value& container = ctx->vm->locals[slot];
    if (!container.is(ValueTag::Array) && !container.is(ValueTag::Str)) return std::nullopt;
    auto element = vm_index_value(container, Value::from_int(key));
    if (!element.ok()) return std::nullopt;
    return std::move(element).value();
}

// IndexSetInPlace's write into the slot's array: every check comes before
// the first change, and a shared array is copied first.
bool write_slot_element(JitContext* ctx, int64_t slot, int64_t key, Value value) {
    Value* array = array_slot(ctx, slot);
    return array && vm_write_index(nullptr, *array, Value::from_int(key), std::move(value)).ok();
}

int64_t refuse(JitContext* ctx) {
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

}  // namespace

extern "C" {

int64_t jit_copy_slot(JitContext* ctx, int64_t from, int64_t to) {
    if (!jit_slot_in_frame(ctx, from) || !jit_slot_in_frame(ctx, to)) {
        jit_side_exit(ctx, kJitExitNotWord);
        return 0;
    }
    Vm& vm = *ctx->vm;
    if (from != to) vm.locals[to] = vm.locals[from];
    vm.locals_init[to] = 1;
    return 1;
}

int64_t jit_push_slot(JitContext* ctx, int64_t slot, int64_t word, int64_t kind) {
    if (!jit_slot_in_frame(ctx, slot) || !ctx->vm->locals[slot].is(ValueTag::Array)) {
        jit_side_exit(ctx, kJitExitNotWord);
        return 0;
    }
    Value item = kind == kWordBool    ? Value::from_bool(word != 0)
                 : kind == kWordFloat ? Value::from_float(std::bit_cast<double>(word))
                 : kind == kWordNull  ? Value::null()
                                      : Value::from_int(word);
    // The VM's in-place push: a shared array is copied first.
    push_list_item(ctx->vm->locals[slot], std::move(item));
    ctx->vm->locals_init[slot] = 1;
    return 1;
}

int64_t jit_slot_struct_differs_from_null(JitContext* ctx, int64_t slot, int64_t negate, JitFieldSite* memo) {
    if (jit_slot_in_frame(ctx, slot) && ctx->vm->locals[slot].is(ValueTag::Struct)) {
        Vm& vm = *ctx->vm;
        const RecordObject& record = vm.locals[slot].payload<RecordObject>();
        // Structs of one literal share their key objects; their type is
        // checked too, by its number (a record without one is asked each time).
        const void* shape = record.fields.size() ? record.fields.entries()[0].key.get() : nullptr;
        uint64_t epoch = vm.globals->environment.structure_epoch();
        if (shape && memo && record.type_id && memo->key == shape && memo->epoch == epoch &&
            memo->type_id == record.type_id && globals_private(vm))
            return 1;
        if (equality_needs_no_method(vm, vm.locals[slot], negate != 0)) {
            if (!memo || !shape || !record.type_id || !globals_private(vm)) return 2;
            memo->key = shape;
            memo->epoch = epoch;
            memo->type_id = record.type_id;
            return 1;
        }
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

void jit_release_object(Object* object) { destroy_object(object); }

int64_t jit_iterable_slot(JitContext* ctx, int64_t from, int64_t to) {
    if (jit_slot_in_frame(ctx, from) && jit_slot_in_frame(ctx, to) && ctx->vm->locals[from].is(ValueTag::Array))
        return jit_copy_slot(ctx, from, to);
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_len_slot(JitContext* ctx, int64_t slot) {
    if (jit_slot_in_frame(ctx, slot) && ctx->vm->locals[slot].is(ValueTag::Array))
        return static_cast<int64_t>(ctx->vm->locals[slot].items().size());
    if (jit_slot_in_frame(ctx, slot) && is_dict_kind(ctx->vm->locals[slot].tag()))
        return static_cast<int64_t>(dict_kind_length(ctx->vm->locals[slot]));
    // A text's length in characters, as `len` counts it.
    if (jit_slot_in_frame(ctx, slot) && ctx->vm->locals[slot].is(ValueTag::Str))
        return static_cast<int64_t>(ctx->vm->locals[slot].payload<StrObject>().char_count());
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_element_to_slot(JitContext* ctx, int64_t slot, int64_t key, int64_t to) {
    if (!jit_slot_in_frame(ctx, to)) return refuse(ctx);
    std::optional<Value> element = slot_element(ctx, slot, key);
    if (!element) return refuse(ctx);
    jit_store_into_slot(*ctx->vm, to, std::move(*element));
    return 1;
}

int64_t jit_slot_to_element(JitContext* ctx, int64_t from, int64_t slot, int64_t key) {
    if (!jit_slot_in_frame(ctx, from)) return refuse(ctx);
    return write_slot_element(ctx, slot, key, ctx->vm->locals[from]) ? 1 : refuse(ctx);
}

int64_t jit_element_to_element(JitContext* ctx, int64_t from, int64_t from_key, int64_t slot, int64_t key) {
    std::optional<Value> element = slot_element(ctx, from, from_key);
    return element && write_slot_element(ctx, slot, key, std::move(*element)) ? 1 : refuse(ctx);
}

int64_t jit_element_len(JitContext* ctx, int64_t slot, int64_t key) {
    std::optional<Value> element = slot_element(ctx, slot, key);
    if (!element || !element->is(ValueTag::Array)) return refuse(ctx);
    return static_cast<int64_t>(element->items().size());
}

int64_t jit_new_dict_slot(JitContext* ctx, int64_t to) {
    if (!jit_slot_in_frame(ctx, to) || !ctx->value_stack) return refuse(ctx);
    Vm& vm = *ctx->vm;
    KeyedPairs none;
    if (push_new_collection(vm, dict_from_popped_pairs(none), "building dictionary literal") != Flow::Next)
        return refuse(ctx);
    return jit_pushed_into_slot(vm, to);
}

}  // extern "C"
