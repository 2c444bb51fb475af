/*
 * Finds the Value that a hash, a name or a slot index stands for in a context, and stores by the
 * same routes. A hash first becomes a name, which is then searched in `local_vars` or in the
 * globals, touched only under their mutex. Slots and local bindings come back as pointers into
 * live storage, a global as a copy, since its lock is released on return.
 */
#include "jit/helper_access.hpp"

#include <mutex>

#include "builtins/registry.hpp"
#include "interpreter/mod.hpp"
#include "vm/handlers.hpp"
#include "vm/vm.hpp"

namespace zorv {

const std::string* jit_name_of(const JitContext* ctx, int64_t hash) {
    if (!ctx || hash == 0 || !ctx->var_names || ctx->var_names->empty()) return nullptr;
    // The keys are unsigned, so a negative word keeps its bits: -1 looks up 18446744073709551615.
    auto it = ctx->var_names->find(static_cast<uint64_t>(hash));
    return it == ctx->var_names->end() ? nullptr : &it->second;
}

Value* jit_local_binding(JitContext* ctx, const std::string& name) {
    if (!ctx || !ctx->local_vars) return nullptr;
    for (NamedValue& entry : *ctx->local_vars)
        if (entry.name->text == name) return &entry.value;
    return nullptr;
}

std::optional<Value> jit_read_global(JitContext* ctx, const std::string& name) {
    if (!ctx) return std::nullopt;
    if (ctx->globals) {
        std::lock_guard lock(ctx->globals->mutex);
        const auto& scopes = ctx->globals->environment.scopes();
        if (!scopes.empty())
            if (const Binding* found = scopes.front().find(name)) return found->value;
    }
    // Reached only when the outermost scope lacks the name, so a global shadows a builtin.
    if (is_builtin_function_name(name)) return immortal_text_value(ValueTag::NativeFunction, name);
    return std::nullopt;
}

void jit_bind_local(JitContext* ctx, const std::string& name, Value value) {
    if (!ctx || !ctx->local_vars) return;
    if (Value* bound = jit_local_binding(ctx, name)) {
        *bound = std::move(value);
        return;
    }
    // Only a new name becomes Mutable; a rebound one keeps its kind.
    ctx->local_vars->push_back(NamedValue{make_text(name), std::move(value), BindingKind::Mutable});
}

void jit_assign_global(JitContext* ctx, const std::string& name, Value value) {
    if (!ctx || !ctx->globals) return;
    // Declared outside the block so that a refusal's side exit is made after the mutex is
    // released.
    Status<std::string> stored = Unit{};
    {
        std::lock_guard lock(ctx->globals->mutex);
        // Through the VM the globals are seen as its running code sees them.
        if (ctx->vm && ctx->vm->globals.get() == ctx->globals) stored = assign_visible_global(*ctx->vm, name, std::move(value));
        else stored = ctx->globals->environment.assign(name, std::move(value));
    }
    if (!stored) jit_side_exit(ctx, kJitExitError, std::move(stored).error());
}

// True means a destination existed: a refused global assignment returns true too, its side exit
// left on `ctx`.
bool jit_store_named(JitContext* ctx, const std::string& name, Value value) {
    if (!ctx) return false;
    if (ctx->local_vars) {
        jit_bind_local(ctx, name, std::move(value));
        return true;
    }
    if (ctx->globals) {
        jit_assign_global(ctx, name, std::move(value));
        return true;
    }
    return false;
}

SlotWindow jit_slots(const JitContext* ctx, bool frame_fallback) {
    if (!ctx) return {};
    if (ctx->local_slots) return {ctx->local_slots, ctx->local_slot_count, false};
    if (!frame_fallback || !ctx->vm || ctx->vm->frames.empty()) return {};
    return {ctx->vm->locals, ctx->vm->locals_count, true};
}

// With a count of 3, slots 0 to 2 give pointers and 3 gives null; the context's own window is
// never extended by the frame's.
Value* jit_slot(const JitContext* ctx, int64_t slot, bool frame_fallback) {
    if (slot < 0) return nullptr;
    SlotWindow window = jit_slots(ctx, frame_fallback);
    if (!window.slots || static_cast<uint64_t>(slot) >= window.count) return nullptr;
    return window.slots + slot;
}

}  // namespace zorv
