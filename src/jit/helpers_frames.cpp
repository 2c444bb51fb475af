// Helpers of the guarded entries and exits: a slot's Int at entry, the
// write-back of variables, and the operand stack handed to the VM.
#include <bit>
#include <optional>
#include <vector>

#include "jit/helpers.hpp"
#include "jit/pending_callees.hpp"
#include "jit/site_kinds.hpp"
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

// A frame's words may also be callees the compiled code holds, or the
// slots whose Values it borrowed (pushed as the VM's LoadLocal copies them).
Value word_value(JitContext* ctx, int64_t word, int64_t kind) {
    if (kind == kWordPlace) return *reinterpret_cast<const Value*>(word);
    if (kind == kWordSlot) {
        const Value* held = slot_at(ctx, word);
        return held ? *held : Value::null();
    }
    return kind == kWordCallee ? jit_pending_callee(word) : jit_word_value(word, kind);
}

// The variables a plan writes back and the entries it pushes, below the
// VM stack's top when `below_top`.
void hand_over_words(JitContext* ctx, const JitExitPlan& plan, bool below_top) {
    const int64_t* parked = ctx->parked;
    for (const JitExitPlan::Store& store : plan.stores) {
        if (store.dirty_bit >= 0 && !(parked[plan.dirty_word] >> store.dirty_bit & 1)) continue;
        if (store.kind == kWordInt)
            jit_slot_store_int(ctx, store.slot, parked[store.word]);
        else
            jit_slot_store_word(ctx, store.slot, parked[store.word], store.kind);
    }
    std::optional<int64_t> first_callee;
    for (const JitExitPlan::Push& push : plan.pushes) {
        int64_t word = push.word >= 0 ? parked[push.word] : push.constant;
        if (below_top)
            jit_push_word_below_top(ctx, word, push.kind);
        else
            jit_push_word(ctx, word, push.kind);
        if (push.kind == kWordCallee && !first_callee) first_callee = word;
    }
    if (first_callee) jit_drop_callees(ctx, *first_callee);
}

// A read that missed learns the kind its global or element holds now; the
// frame is written back, so a key in a slot is the one the code read. A
// read its helper makes, or a write by a negative key, would have gone on:
// the miss comes back every trip, and the loop wants the helpers.
void learn_on_leaving(JitContext* ctx, const JitExitPlan::Learn& learn) {
    if (!learn.name || ctx->exit_code != 0) return;
    if (!learn.element) {
        if (!learn.site) return;
        jit_load_name_operand_kind(ctx, learn.name, learn.name_index, learn.global_only, learn.site, learn.kind);
    } else {
        int64_t key = learn.key;
        if (learn.key_slot >= 0) {
            const Value* held = slot_at(ctx, learn.key_slot);
            if (!held || !held->is(ValueTag::Int)) return;
            key = held->as_int();
        }
        if (learn.write) {
            if (key < 0) ctx->missed_in_place = true;
            return;
        }
        if (!learn.site) return;
        jit_name_element_get(ctx, learn.name, learn.name_index, learn.global_only, key, learn.site, learn.kind);
    }
    if (ctx->exit_code == 0) ctx->missed_in_place = true;
    ctx->exit_code = 0;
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
    if (Value* target = slot_at(ctx, slot)) *target = word_value(ctx, word, kind);
}

void jit_push_word(JitContext* ctx, int64_t word, int64_t kind) {
    if (ctx && ctx->value_stack) ctx->value_stack->push_back(word_value(ctx, word, kind));
}

void jit_push_word_below_top(JitContext* ctx, int64_t word, int64_t kind) {
    if (!ctx || !ctx->value_stack) return;
    std::vector<Value>& stack = *ctx->value_stack;
    if (stack.empty()) {
        stack.push_back(word_value(ctx, word, kind));
        return;
    }
    stack.insert(stack.end() - 1, word_value(ctx, word, kind));
}

void jit_drop_callees(JitContext*, int64_t first_handle) { jit_truncate_callees(first_handle); }

int64_t jit_leave_by_plan(JitContext* ctx, const JitExitPlan* plan) {
    if (!ctx || !plan) return kJitNullContext;
    bool result_waits = plan->after_call && ctx->exit_code != kJitExitError;
    hand_over_words(ctx, *plan, plan->below_top || result_waits);
    learn_on_leaving(ctx, plan->learn);
    ctx->exit_pc = result_waits ? plan->pc + 1 : plan->pc;
    ctx->exit_code = 0;
    if (!plan->after_call) return plan->status;
    return result_waits ? kJitResume : kJitRaise;
}

}  // extern "C"
