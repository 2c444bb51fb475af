// map, filter, reduce, find, any and all: walks that call a script function
// per element. A failing callback does not fail the native: its Error value
// is the callback's result, stored or tested like any other.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "interpreter/mod.hpp"
#include "interpreter/native_functions/collections_internal.hpp"

namespace zorv::collections {

namespace {

using Args = std::span<const Value>;

// Each walk checks its arguments, takes the function from them, then passes elements one at a time
// through call_back into the interpreter and turns the results into an array, an element, a bool
// or an accumulator. check_walk guards the walks that take (array, fn); native_reduce checks for
// itself because its function comes third. Arguments are judged before the interpreter is looked
// for, so a wrong count is reported even when none is running. The state shared between calls is
// the interpreter's pending error and error stack, which call_back tidies before the next element
// is tried.
bool is_callable(const Value& v) { return v.is(ValueTag::Function) || v.is(ValueTag::BytecodeFunction); }
bool is_error(const Value& v) { return v.is(ValueTag::Error) || v.is(ValueTag::ErrorObject); }

// Calls the callback and takes its failure back from the interpreter, which
// would otherwise stop the calling statement at it.
Value call_back(Interpreter& in, const Value& fn, const std::vector<Value>& args) {
    // Must be read before the call: afterwards, entries left by the callback could not be told
    // from entries that were already there.
    const bool stack_was_empty = in.error_stack.empty();
    Value result = in.call_function(fn, args);
    // Both tests are needed: a callback may simply return an Error value with nothing pending, and
    // then the interpreter's state is left alone.
    if (is_error(result) && in.has_pending_error()) {
        in.pending.reset();
        // A stack that already held entries is kept whole, since clearing it would also drop those
        // of an earlier error.
        if (stack_was_empty) in.error_stack.clear();
    }
    return result;
}

std::string debug_or_message(const Value& v) {
    // Either side of the result is text, so the trace gets a string even when formatting fails.
    auto debug = v.debug_string();
    return debug ? std::move(debug).value() : std::move(debug).error();
}

// With DEBUG_VM set, map shows what it was given before refusing it.
void trace_map_arguments(const Value& first, const Value& second) {
    if (!std::getenv("DEBUG_VM")) return;
    std::string line = "map arg types: first=Some(" + debug_or_message(first) + "), second=Some(" +
                       debug_or_message(second) + ")\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

NativeOutcome no_interpreter(std::string_view name) {
    return native_failure(std::string(name) + " cannot call a script function: no interpreter is running");
}

// The checks shared by the five (array, fn) walks; nothing when they pass.
NativeOutcome check_walk(std::string_view name, Args args, NativeContext& context) {
    // The count comes first because the next test indexes args[0] and args[1].
    if (args.size() != 2) return collection_arity_error(name, 2, args.size());
    if (!args[0].is(ValueTag::Array) || !is_callable(args[1])) {
        if (name == "map") trace_map_arguments(args[0], args[1]);
        return native_failure(std::string(name) + " expects an array and a function");
    }
    if (!context.interpreter) return no_interpreter(name);
    // Tests as false in the callers' `if (NativeOutcome refused = ...)`, so the walk goes on.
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
        // One result per element in input order: if the second of three callbacks fails, the
        // output is [r0, Error, r2].
        out.push_back(call_back(*context.interpreter, fn, call));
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
        // The element is kept, not the callback's result: [1, 2, 3, 4] with x > 2 gives [3, 4].
        if (call_back(*context.interpreter, fn, call).is_truthy()) out.push_back(item);
    }
    return value_array(std::move(out));
}

NativeOutcome native_find(NativeContext& context, std::string_view name, Args args) {
    if (NativeOutcome refused = check_walk(name, args, context)) return refused;
    const Value fn = args[1];
    std::vector<Value> call(1);
    for (const Value& item : args[0].items()) {
        call[0] = item;
        if (call_back(*context.interpreter, fn, call).is_truthy()) return item;
    }
    // Int 0 means no match, also for an empty array; a matching element 0 returns the same value.
    return Value::from_int(0);
}

// `any` stops at the first truthy result, `all` at the first falsy one.
NativeOutcome any_or_all(NativeContext& context, std::string_view name, Args args, bool stop_on) {
    if (NativeOutcome refused = check_walk(name, args, context)) return refused;
    const Value fn = args[1];
    std::vector<Value> call(1);
    for (const Value& item : args[0].items()) {
        call[0] = item;
        // With an identity callback over [0, 3, 5], `any` passes 0 and returns true at 3, while
        // `all` returns false at 0 and never calls for the rest.
        if (call_back(*context.interpreter, fn, call).is_truthy() == stop_on) return Value::from_bool(stop_on);
    }
    // Reached when nothing stopped the walk, so an empty array gives false for `any` and true for
    // `all`.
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
        // The moved-from accumulator is assigned again below before it is next read. Adding over
        // [1, 2, 3] from 10 gives 11, 13, 16; an Error result is handed to the next call as its
        // accumulator.
        call[0] = std::move(accumulator);
        call[1] = item;
        accumulator = call_back(*context.interpreter, fn, call);
    }
    // For an empty array this is the initial value, with no call made.
    return accumulator;
}

}  // namespace

std::span<const NamedNative> higher_order_natives() {
    // Static storage is required, as the returned span points into this table after the function
    // ends.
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
