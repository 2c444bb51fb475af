// The data-parallel path of parallel_map for a few string natives: plain
// strings and counts mapped on a pool made for the call, with no
// interpreter or VM per element. The pool is the parallel library's.
#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "builtins/strings.hpp"
#include "interpreter/native_functions/async/natives.hpp"
#include "interpreter/native_functions/async/parallel_map.hpp"
#include "lazy_libraries/parallel_library.hpp"

namespace zorv {

namespace {

enum class FastOp : uint8_t { Len, Upper, Lower };

std::optional<FastOp> fast_op(std::string_view name) {
    if (name == "len") return FastOp::Len;
    if (name == "upper" || name == "to_upper") return FastOp::Upper;
    if (name == "lower" || name == "to_lower") return FastOp::Lower;
    return std::nullopt;
}

// The VM writes a string-keyed dict literal as a FixedDict: it counts as a Dict.
size_t dict_entry_count(const Value& dict) {
    if (dict.is(ValueTag::FixedDict)) return dict.payload<FixedDictObject>().entry_count();
    return dict.dict().size();
}

// A string's own bytes, or the count of a collection taken at the call.
using FastPathItem = std::variant<std::string, int64_t>;

Result<std::vector<FastPathItem>, std::string> fast_items(FastOp op, std::string_view name, const Value& array) {
    std::vector<FastPathItem> items;
    items.reserve(array.items().size());
    for (const Value& element : array.items()) {
        if (element.is(ValueTag::Str)) {
            items.emplace_back(element.text());
        } else if (op == FastOp::Len && element.is(ValueTag::Array)) {
            items.emplace_back(static_cast<int64_t>(element.items().size()));
        } else if (op == FastOp::Len && is_plain_dict(element)) {
            items.emplace_back(static_cast<int64_t>(dict_entry_count(element)));
        } else if (op == FastOp::Len) {
            return fail(std::string("parallel_map(len, ...) expects string/array/dict elements"));
        } else {
            return fail("parallel_map(" + std::string(name) + ", ...) expects string elements");
        }
    }
    return items;
}

Value map_item(FastOp op, const FastPathItem& item) {
    if (const int64_t* count = std::get_if<int64_t>(&item)) return Value::from_int(*count);
    const std::string& text = std::get<std::string>(item);
    switch (op) {
        case FastOp::Len: return Value::from_int(static_cast<int64_t>(utf8_char_count(text)));
        case FastOp::Upper: return value_string_from_owned(string_upper(text));
        case FastOp::Lower: return value_string_from_owned(string_lower(text));
    }
    return Value();
}

}  // namespace

int fast_path_concurrency(int64_t limit, int cpus) {
    int64_t bounded = std::min<int64_t>(std::max<int64_t>(limit, 1), std::max(cpus, 1));
    return static_cast<int>(bounded);
}

NativeOutcome parallel_map_native_fast_path(std::string_view name, const Value& array, int64_t pool_size) {
    std::optional<FastOp> op = fast_op(name);
    if (!op) return native_not_handled();
    if (array.items().empty()) return resolved_promise_value(PromiseOutcome::resolved(value_array({})));
    auto items = fast_items(*op, name, array);
    if (!items) return native_failure(std::move(items).error());
    std::vector<Value> results(items->size());
    // More threads than CPUs would only wait for each other.
    auto pool = start_parallel_pool(fast_path_concurrency(pool_size, parallel_default_concurrency()));
    if (!pool) return native_failure("parallel_map() failed to initialize its data-parallel pool: " + pool.error());
    parallel_for_ranges(pool->get(), items->size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i != end; ++i) results[i] = map_item(*op, (*items)[i]);
    });
    return resolved_promise_value(PromiseOutcome::resolved(value_array(std::move(results))));
}

}  // namespace zorv
