// Helpers that read and write variables by name hash and local slots.
#include <string>

#include "benchmarks/runtime_measurements.hpp"
#include "jit/helper_access.hpp"
#include "jit/helpers.hpp"
#include "jit/trace.hpp"

using namespace zorv;

namespace {

// Callers test this before building a trace message, so the strings are put together only when the
// switch is set.
bool call_tracing() { return jit_switch_set("DEBUG_JIT_CALL"); }

std::string debug_of(const Value& value) {
    // A value whose debug text can't be made still gets a placeholder, so tracing never stops a
    // load.
    auto text = value.debug_string();
    return text.ok() ? *text : std::string("<too deep>");
}

// A found variable as a word: an Int itself, anything else pushed.
int64_t variable_word(JitContext* ctx, const std::string& name, const Value& value, const char* where) {
    bool trace = call_tracing();
    if (value.is(ValueTag::Int)) {
        if (trace)
            jit_trace("jit_load_variable: '" + name + "' = " + std::to_string(value.as_int()) + " (from " + where +
                      ")\n");
        return value.as_int();
    }
    // With no stack to push to, a value that is not an Int yields 0 and no side exit.
    if (!ctx->value_stack) return 0;
    if (trace)
        jit_trace("jit_load_variable: '" + name + "' = " + debug_of(value) + " (pushed to VM stack from " + where +
                  ")\n");
    // The push copies the value, so the variable keeps its own; the -1 returned stands in place of
    // a word.
    ctx->value_stack->push_back(value);
    return -1;
}

// The type test of the guards: the local binding decides when there is one.
int64_t check_type(JitContext* ctx, int64_t hash, ValueTag tag) {
    // Stays 0 when the hash has no name or the name has no binding, so both count as guard
    // failures below.
    int64_t result = 0;
    if (const std::string* name = jit_name_of(ctx, hash)) {
        // The global is read only when no local exists: with a local Str `x` and a global Int `x`,
        // the Int guard gives 0.
        if (const Value* local = jit_local_binding(ctx, *name)) {
            result = local->is(tag);
        } else if (auto global = jit_read_global(ctx, *name)) {
            result = global->is(tag);
        }
    }
    add_runtime_counter(result ? RuntimeCounter::JitTypeGuardPasses : RuntimeCounter::JitTypeGuardFailures);
    return result;
}

}  // namespace

extern "C" {

int64_t jit_load_variable(JitContext* ctx, int64_t hash, int64_t) {
    // A missing context, a zero hash or no name table gives a plain 0; only a known name with no
    // binding takes the side exit below.
    if (!ctx || hash == 0 || !ctx->var_names) return 0;
    const std::string* name = jit_name_of(ctx, hash);
    if (!name) {
        if (call_tracing())
            jit_trace("jit_load_variable: hash " + std::to_string(hash) + " not found in var_names\n");
        return 0;
    }
    if (const Value* local = jit_local_binding(ctx, *name)) return variable_word(ctx, *name, *local, "locals");
    if (auto global = jit_read_global(ctx, *name)) return variable_word(ctx, *name, *global, "globals");
    if (call_tracing()) jit_trace("jit_load_variable: '" + *name + "' not found\n");
    // An unbound name is the VM's failure, never a 0.
    jit_side_exit(ctx, kJitExitError, "Undefined variable: " + *name);
    return 0;
}

// A hash with no name stores nothing, and the caller is not told.
void jit_store_variable(JitContext* ctx, int64_t hash, int64_t, int64_t value) {
    if (const std::string* name = jit_name_of(ctx, hash)) jit_store_named(ctx, *name, Value::from_int(value));
}

int64_t jit_store_variable_from_stack(JitContext* ctx, int64_t hash) {
    if (!ctx || hash == 0 || !ctx->value_stack) return 0;
    const std::string* name = jit_name_of(ctx, hash);
    // Both checks come before the pop, so a refusal here leaves the stack as it was.
    if (!name || ctx->value_stack->empty()) return 0;
    Value top = std::move(ctx->value_stack->back());
    ctx->value_stack->pop_back();
    return jit_store_named(ctx, *name, std::move(top)) ? 1 : 0;
}

// Nothing is converted: an Int 3 reads as 0.0, as does an unknown or unbound name, and none of
// these takes a side exit.
double jit_load_variable_float(JitContext* ctx, int64_t hash) {
    const std::string* name = jit_name_of(ctx, hash);
    if (!name) return 0.0;
    // A local of another kind does not hide a global Float.
    if (const Value* local = jit_local_binding(ctx, *name); local && local->is(ValueTag::Float))
        return local->as_float();
    if (auto global = jit_read_global(ctx, *name); global && global->is(ValueTag::Float)) return global->as_float();
    return 0.0;
}

void jit_store_variable_float(JitContext* ctx, int64_t hash, double value) {
    if (const std::string* name = jit_name_of(ctx, hash)) jit_store_named(ctx, *name, Value::from_float(value));
}

int64_t jit_check_type_int(JitContext* ctx, int64_t hash) { return check_type(ctx, hash, ValueTag::Int); }

int64_t jit_check_type_float(JitContext* ctx, int64_t hash) { return check_type(ctx, hash, ValueTag::Float); }

// A Bool reads as 1 or 0; a slot holding any other kind but Int, or one `jit_slot` does not give,
// reads as 0.
int64_t jit_load_local_slot(JitContext* ctx, int64_t slot) {
    const Value* value = jit_slot(ctx, slot, false);
    if (!value) return 0;
    if (value->is(ValueTag::Int)) return value->as_int();
    if (value->is(ValueTag::Bool)) return value->as_bool() ? 1 : 0;
    return 0;
}

// The kind already in the slot decides how the word is stored and is kept: 5 written to a Bool
// slot becomes true, to an Int slot stays 5. A slot of another kind is left unchanged and 0 is
// returned.
int64_t jit_store_local_slot(JitContext* ctx, int64_t slot, int64_t value) {
    Value* target = jit_slot(ctx, slot, false);
    if (!target) return 0;
    if (target->is(ValueTag::Int)) {
        *target = Value::from_int(value);
        return 1;
    }
    if (target->is(ValueTag::Bool)) {
        *target = Value::from_bool(value != 0);
        return 1;
    }
    return 0;
}

}  // extern "C"
