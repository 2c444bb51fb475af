// Values the compiled code leaves in their frame slots (arrays, structs,
// texts): copied from slot to slot as DefineLocal and StoreLocal copy
// them, a struct compared with null, an array's length as `len` gives it, and a word pushed onto an
// array as the VM's `a = push(a, x)` does. Anything else is a side exit
// that changed nothing.
#include <bit>

#include "interpreter/native_functions/collections/in_place_items.hpp"
#include "jit/helpers.hpp"
#include "vm/operator_methods.hpp"
#include "vm/vm.hpp"

using namespace zorv;

namespace {

bool in_frame(const JitContext* ctx, int64_t slot) {
    return ctx && ctx->vm && !ctx->vm->frames.empty() && slot >= 0 &&
           static_cast<uint64_t>(slot) < ctx->vm->locals_count;
}

}  // namespace

extern "C" {

int64_t jit_copy_slot(JitContext* ctx, int64_t from, int64_t to) {
    if (!in_frame(ctx, from) || !in_frame(ctx, to)) {
        jit_side_exit(ctx, kJitExitNotWord);
        return 0;
    }
    Vm& vm = *ctx->vm;
    if (from != to) vm.locals[to] = vm.locals[from];
    vm.locals_init[to] = 1;
    return 1;
}

int64_t jit_push_slot(JitContext* ctx, int64_t slot, int64_t word, int64_t kind) {
    if (!in_frame(ctx, slot) || !ctx->vm->locals[slot].is(ValueTag::Array)) {
        jit_side_exit(ctx, kJitExitNotWord);
        return 0;
    }
    Value item = kind == kWordBool    ? Value::from_bool(word != 0)
                 : kind == kWordFloat ? Value::from_float(std::bit_cast<double>(word))
                 : kind == kWordNull  ? Value::null()
                                      : Value::from_int(word);
    // The VM's in-place push: a shared array is copied first.
    push_grown_item(ctx->vm->locals[slot].mut_items(), std::move(item));
    ctx->vm->locals_init[slot] = 1;
    return 1;
}

int64_t jit_slot_struct_differs_from_null(JitContext* ctx, int64_t slot, int64_t negate, JitFieldSite* memo) {
    if (in_frame(ctx, slot) && ctx->vm->locals[slot].is(ValueTag::Struct)) {
        Vm& vm = *ctx->vm;
        const RecordObject& record = vm.locals[slot].payload<RecordObject>();
        // Structs of one literal share their key objects, and so their type.
        const void* shape = record.fields.size() ? record.fields.entries()[0].key.get() : nullptr;
        uint64_t epoch = vm.globals->environment.structure_epoch();
        if (shape && memo && memo->key == shape && memo->epoch == epoch && globals_private(vm)) return 1;
        if (equality_needs_no_method(vm, vm.locals[slot], negate != 0)) {
            if (memo && shape && globals_private(vm)) {
                memo->key = shape;
                memo->epoch = epoch;
            }
            return 1;
        }
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

void jit_release_object(Object* object) { destroy_object(object); }

int64_t jit_len_slot(JitContext* ctx, int64_t slot) {
    if (in_frame(ctx, slot) && ctx->vm->locals[slot].is(ValueTag::Array))
        return static_cast<int64_t>(ctx->vm->locals[slot].items().size());
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

}  // extern "C"
