// map, filter, reduce, find, any and all: walks that call a script function
// per element. A callback that fails stops the walk and fails the native with
// its message, as it does on the virtual machine; storing the failure as an
// element would report a failed map as a success.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "interpreter/mod.hpp"
#include "interpreter/native_functions/collections/internal.hpp"
#include "process/env.hpp"

namespace zorv::collections {

namespace {

using Args = std::span<const Value>;

bool is_callable(const Value& v) { return v.is(ValueTag::Function) || v.is(ValueTag::BytecodeFunction); }
bool is_error(const Value& v) { return v.is(ValueTag::Error) || v.is(ValueTag::ErrorObject); }

// The outcome of one callback call: its value, or the failure's message.
struct Called {
    Value value;
    bool failed = false;
};

std::string error_text(const Value& v) {
    if (v.is(ValueTag::ErrorObject)) return v.payload<ErrorObjectPayload>().message;
    return v.text();
}

// Calls the callback and takes its failure back from the interpreter, which
// would otherwise stop the calling statement at it; the native reports it.
Called call_back(Interpreter& in, const Value& fn, const std::vector<Value>& args) {
    const bool stack_was_empty = in.error_stack.empty();
    Value result = in.call_function(fn, args);
    const bool pending = is_error(result) && in.has_pending_error();
    if (pending) {
        in.pending.reset();
        if (stack_was_empty) in.error_stack.clear();
    }
    // An Error value is only ever a failure marker, even when the call left
    // nothing pending (a refused argument count, for one).
    const bool failed = pending || result.is(ValueTag::Error);
    return {std::move(result), failed};
}

NativeOutcome callback_failure(const Called& called) { return native_failure(error_text(called.value)); }

std::string debug_or_message(const Value& v) {
    auto debug = v.debug_string();
    return debug ? std::move(debug).value() : std::move(debug).error();
}

// With DEBUG_VM set, map shows what it was given before refusing it.
void trace_map_arguments(const Value& first, const Value& second) {
    if (!env_get("DEBUG_VM")) return;
    std::string line = "map arg types: first=Some(" + debug_or_message(first) + "), second=Some(" +
                       debug_or_message(second) + ")\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

NativeOutcome no_interpreter(std::string_view name) {
    return native_failure(std::string(name) + " cannot call a script function: no interpreter is running");
}

// The checks shared by the five (array, fn) walks; nothing when they pass.
NativeOutcome check_walk(std::string_view name, Args args, NativeContext& context) {
    if (args.size() != 2) return collection_arity_error(name, 2, args.size());
    if (!args[0].is(ValueTag::Array) || !is_callable(args[1])) {
        if (name == "map") trace_map_arguments(args[0], args[1]);
        return native_failure(std::string(name) + " expects an array and a function");
    }
    if (!context.interpreter) return no_interpreter(name);
    return native_not_handled();
}

NativeOutcome native_map(NativeContext& context, std::string_view name, Args args) {
    if (NativeOutcome refused = check_walk(name, args, context)) return refused;
    const Value fn = args[1];
    const auto& items = args[0].items();
    std::vector<Value> out;
    out.reserve(items.size());
    std::vector<Value> call(1);
    for (const Value& item : items) {
        call[0] = item;
        Called called = call_back(*context.interpreter, fn, call);
        if (called.failed) return callback_failure(called);
        out.push_back(std::move(called.value));
    }
    return value_array(std::move(out));
}

NativeOutcome native_filter(NativeContext& context, std::string_view name, Args args) {
    if (NativeOutcome refused = check_walk(name, args, context)) return refused;
    const Value fn = args[1];
    std::vector<Value> out;
    std::vector<Value> call(1);
    for (const Value& item : args[0].items()) {
        call[0] = item;
        Called called = call_back(*context.interpreter, fn, call);
        if (called.failed) return callback_failure(called);
        if (called.value.is_truthy()) out.push_back(item);
    }
    return value_array(std::move(out));
}

NativeOutcome native_find(NativeContext& context, std::string_view name, Args args) {
    if (NativeOutcome refused = check_walk(name, args, context)) return refused;
    const Value fn = args[1];
    std::vector<Value> call(1);
    for (const Value& item : args[0].items()) {
        call[0] = item;
        Called called = call_back(*context.interpreter, fn, call);
        if (called.failed) return callback_failure(called);
        if (called.value.is_truthy()) return item;
    }
    return Value::from_int(0);
}

// `any` stops at the first truthy result, `all` at the first falsy one.
NativeOutcome any_or_all(NativeContext& context, std::string_view name, Args args, bool stop_on) {
    if (NativeOutcome refused = check_walk(name, args, context)) return refused;
    const Value fn = args[1];
    std::vector<Value> call(1);
    for (const Value& item : args[0].items()) {
        call[0] = item;
        Called called = call_back(*context.interpreter, fn, call);
        if (called.failed) return callback_failure(called);
        if (called.value.is_truthy() == stop_on) return Value::from_bool(stop_on);
    }
    return Value::from_bool(!stop_on);
}

NativeOutcome native_any(NativeContext& context, std::string_view name, Args args) {
    return any_or_all(context, name, args, true);
}

NativeOutcome native_all(NativeContext& context, std::string_view name, Args args) {
    return any_or_all(context, name, args, false);
}

NativeOutcome native_reduce(NativeContext& context, std::string_view name, Args args) {
    if (args.size() != 3) return collection_arity_error(name, 3, args.size());
    if (!args[0].is(ValueTag::Array) || !is_callable(args[2])) {
        return native_failure("reduce expects an array, an initial value, and a function");
    }
    if (!context.interpreter) return no_interpreter(name);
    const Value fn = args[2];
    std::vector<Value> call(2);
    Value accumulator = args[1];
    for (const Value& item : args[0].items()) {
        call[0] = std::move(accumulator);
        call[1] = item;
        Called called = call_back(*context.interpreter, fn, call);
        if (called.failed) return callback_failure(called);
        accumulator = std::move(called.value);
    }
    return accumulator;
}

}  // namespace

std::span<const NamedNative> higher_order_natives() {
    static constexpr NamedNative kNatives[] = {
        {"map", native_map},
        {"filter", native_filter},
        {"reduce", native_reduce},
        {"find", native_find},
        {"any", native_any},
        {"all", native_all},
    };
    return kNatives;
}

}  // namespace zorv::collections
