// Helpers of the guarded entries and exits: a slot's Int at entry, the
// write-back of variables, and the operand stack handed to the VM.
#include <bit>
#include <vector>

#include "jit/helpers.hpp"
#include "jit/pending_callees.hpp"
#include "vm/vm.hpp"

using namespace zorv;

namespace {

// The running frame's window when there is a frame (a call made from the
// compiled code may have moved the slots), else the context's own.
Value* slot_at(JitContext* ctx, int64_t slot) {
    if (!ctx || slot < 0) return nullptr;
    Value* base = ctx->local_slots;
    size_t count = ctx->local_slot_count;
    if (ctx->vm && !ctx->vm->frames.empty()) {
        base = ctx->vm->locals;
        count = ctx->vm->locals_count;
    }
    if (!base || static_cast<uint64_t>(slot) >= count) return nullptr;
    return base + slot;
}

Value word_value(int64_t word, int64_t kind) {
    if (kind == kWordBool) return Value::from_bool(word != 0);
    if (kind == kWordNull) return Value::null();
    if (kind == kWordCallee) return jit_pending_callee(word);
    if (kind == kWordFloat) return Value::from_float(std::bit_cast<double>(word));
    return Value::from_int(word);
}

}  // namespace

extern "C" {

int64_t jit_slot_int(JitContext* ctx, int64_t slot) {
    const Value* value = slot_at(ctx, slot);
    if (value && value->is(ValueTag::Int)) return value->as_int();
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

void jit_slot_store_int(JitContext* ctx, int64_t slot, int64_t value) {
    if (Value* target = slot_at(ctx, slot)) *target = Value::from_int(value);
}

void jit_slot_store_word(JitContext* ctx, int64_t slot, int64_t word, int64_t kind) {
    if (Value* target = slot_at(ctx, slot)) *target = word_value(word, kind);
}

void jit_push_word(JitContext* ctx, int64_t word, int64_t kind) {
    if (ctx && ctx->value_stack) ctx->value_stack->push_back(word_value(word, kind));
}

void jit_push_word_below_top(JitContext* ctx, int64_t word, int64_t kind) {
    if (!ctx || !ctx->value_stack) return;
    std::vector<Value>& stack = *ctx->value_stack;
    if (stack.empty()) {
        stack.push_back(word_value(word, kind));
        return;
    }
    stack.insert(stack.end() - 1, word_value(word, kind));
}

void jit_drop_callees(JitContext*, int64_t first_handle) { jit_truncate_callees(first_handle); }

}  // extern "C"
