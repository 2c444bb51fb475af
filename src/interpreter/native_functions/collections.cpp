// The collection family's dispatch: names the string family answers for texts
// are declined here, integer keys of text-keyed dictionaries become their
// decimal text, and each name goes to the group file that owns it.
#include "interpreter/native_functions/collections.hpp"

#include <string>
#include <unordered_map>
#include <vector>

#include "builtins_range_zip.hpp"
#include "interpreter/native_functions/collections_internal.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {

namespace collections {

// For natives whose message agrees in number: count_failure("pop", 1, 2) gives "pop expects 1
// argument, got 2". The name is used as passed, without parentheses.
NativeOutcome count_failure(std::string_view name, size_t expected, size_t got) {
    return native_failure(std::string(name) + " expects " + std::to_string(expected) +
                          (expected == 1 ? " argument, got " : " arguments, got ") + std::to_string(got));
}

// Keeps the plural even for one expected argument, so it is not interchangeable with count_failure
// where the message text matters.
NativeOutcome collection_arity_error(std::string_view name, size_t expected, size_t got) {
    return native_failure(std::string(name) + " expects " + std::to_string(expected) + " arguments, got " +
                          std::to_string(got));
}

// Floats are cut toward zero, so 2.9 counts as 2 and -2.9 as -2. Values of other kinds give
// nullopt, and each caller words its own failure for that.
std::optional<int64_t> integer_argument(const Value& value) {
    if (value.is(ValueTag::Int)) return value.as_int();
    if (value.is(ValueTag::Float)) return saturating_truncate(value.as_float());
    return std::nullopt;
}

Value new_array(std::vector<Value> items) { return value_array(std::move(items)); }

}  // namespace collections

namespace {

using collections::CollectionNative;

// One lookup per call: the group that owns the name, found once and cached.
CollectionNative find_native(std::string_view name) {
    // Built on the first call and only read afterwards. The keys are views of string literals,
    // which live as long as the program, so the table owns no text.
    static const std::unordered_map<std::string_view, CollectionNative> cache = [] {
        std::unordered_map<std::string_view, CollectionNative> table;
        // A native is reachable only if its name stands here as well as in its group's own table;
        // a name missing here is never looked up in the groups.
        static constexpr std::string_view kNames[] = {
            "len", "byte_length", "bytes_is_ascii", "slice", "concat", "append", "push", "insert", "remove_at",
            "remove", "pop", "clear", "reverse", "flatten", "chunk", "windows", "take", "skip", "enumerate", "zip",
            "sum", "contains", "index_of", "range", "map", "filter", "reduce", "find", "any", "all", "sort",
            "unique", "keys", "values", "items", "has_key", "get", "get_default", "merge", "update", "invert",
            "Set", "set_add", "set_has", "set_remove", "set_union", "set_intersect", "set_difference",
            "set_to_array", "Queue", "queue_enqueue", "queue_dequeue", "queue_peek", "queue_is_empty",
            "queue_to_array", "queue_size", "Stack", "stack_push", "stack_pop", "stack_peek", "stack_is_empty",
            "stack_to_array", "stack_size",
        };
        for (std::string_view name : kNames) {
            // The groups are asked in this order and the first one that knows the name wins. A
            // name that no group knows is left out, so looking it up gives nullptr and the call
            // ends as not handled.
            CollectionNative native = collections::find_array_native(name);
            if (!native) native = collections::find_higher_order_native(name);
            if (!native) native = collections::find_sorting_native(name);
            if (!native) native = collections::find_dict_native(name);
            if (!native) native = collections::find_set_queue_stack_native(name);
            if (native) table.emplace(name, native);
        }
        return table;
    }();
    auto found = cache.find(name);
    return found == cache.end() ? nullptr : found->second;
}

// Names another family answers for these arguments.
bool declined_for_arguments(std::string_view name, std::span<const Value> args) {
    if (name == "len") return !args.empty() && args[0].is(ValueTag::Str);
    if (name == "contains") return args.size() < 2 || !args[0].is(ValueTag::Array);
    if (name == "index_of") {
        if (args.size() < 2) return true;
        return !args[0].is(ValueTag::Array) && !(args[0].is(ValueTag::Bytes) && args[1].is(ValueTag::Bytes));
    }
    return false;
}

// The key lookups of text-keyed dictionaries take an Int key as its text.
bool takes_text_key(std::string_view name, std::span<const Value> args) {
    if (args.size() < 2 || !args[1].is(ValueTag::Int)) return false;
    if (!args[0].is(ValueTag::Dict) && !args[0].is(ValueTag::FixedDict)) return false;
    return name == "get" || name == "remove" || name == "has_key" || name == "get_default";
}

}  // namespace

NativeOutcome call_collection_native(NativeContext& context, std::string_view name, std::span<const Value> args) {
    CollectionNative native = find_native(name);
    if (!native || declined_for_arguments(name, args)) return native_not_handled();
    if (takes_text_key(name, args)) {
        // The caller's arguments are read-only, so the key is replaced in a copy, which lives
        // until the native has returned.
        std::vector<Value> converted(args.begin(), args.end());
        converted[1] = value_string_from_owned(std::to_string(args[1].as_int()));
        return native(context, name, converted);
    }
    return native(context, name, args);
}

}  // namespace zorv
