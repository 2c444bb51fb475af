// Array and bytes natives of the collection family: measuring, cutting,
// joining and rebuilding. Every result is a new value.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "builtins/collections.hpp"
#include "builtins/range_zip.hpp"
#include "interpreter/native_functions/collections/internal.hpp"
#include "interpreter/value_nesting.hpp"
#include "interpreter/value_ops.hpp"
#include "vm/data_ops.hpp"

namespace zorv::collections {

namespace {

using Args = std::span<const Value>;

Value length_value(size_t n) { return Value::from_int(static_cast<int64_t>(n)); }

// Strings never get here, because the dispatch declines len for them. Arguments after the first
// are ignored. Queues keep their items in a payload of their own, so they cannot share the items()
// case.
NativeOutcome native_len(NativeContext&, std::string_view, Args args) {
    if (args.empty()) return native_failure("len() requires 1 argument");
    const Value& x = args[0];
    switch (x.tag()) {
        case ValueTag::Array:
        case ValueTag::Set:
        case ValueTag::Stack: return length_value(x.items().size());
        case ValueTag::Queue: return length_value(x.payload<QueueObject>().items.size());
        case ValueTag::Bytes: return length_value(x.payload<BytesObject>().bytes.size());
        default:
            if (is_dict_kind(x.tag())) return length_value(dict_kind_length(x));
            return native_failure("len() requires an array, dict, bytes, set, queue, stack, or string");
    }
}

// Counts bytes, not characters: a UTF-8 "é" measures 2.
NativeOutcome native_byte_length(NativeContext&, std::string_view, Args args) {
    if (!args.empty() && args[0].is(ValueTag::Str)) return length_value(args[0].text().size());
    if (!args.empty() && args[0].is(ValueTag::Bytes)) return length_value(args[0].payload<BytesObject>().bytes.size());
    return native_failure("byte_length() requires a string or bytes value");
}

NativeOutcome native_bytes_is_ascii(NativeContext&, std::string_view, Args args) {
    if (args.empty() || !args[0].is(ValueTag::Bytes)) return native_failure("bytes_is_ascii() requires one bytes value");
    // ASCII ends at 0x7F, so the first byte with its high bit set settles the answer. Empty bytes
    // give true.
    for (uint8_t b : args[0].payload<BytesObject>().bytes) {
        if (b >= 0x80) return Value::from_bool(false);
    }
    return Value::from_bool(true);
}

// Slice bounds are stricter than counts: NaN and the infinities fail too.
std::optional<int64_t> slice_index_argument(const Value& v) {
    if (v.is(ValueTag::Int)) return v.as_int();
    if (v.is(ValueTag::Float) && std::isfinite(v.as_float())) return saturating_truncate(v.as_float());
    return std::nullopt;
}

// [s, e) of a sequence of `len` items, negative bounds counting from the end.
std::pair<size_t, size_t> slice_bounds(int64_t start, int64_t end, size_t len) {
    int64_t n = static_cast<int64_t>(len);
    // With 5 items, start -2 becomes 3, while -9 lies before the beginning and becomes 0. A start
    // past the end is pulled back to 5.
    int64_t s = start < 0 ? (start < -n ? 0 : start + n) : start;
    if (s > n) s = n;
    int64_t e = end < 0 ? (end < -n ? 0 : end + n) : end;
    // The order matters: s is already at most n, so raising e to s cannot push it past the end.
    // Reversed bounds then give an empty range instead of a negative length: with 5 items, (3, 1)
    // becomes [3, 3). The result keeps 0 <= s <= e <= n, which the iterator arithmetic in
    // native_slice relies on.
    if (e < s) e = s;
    if (e > n) e = n;
    return {static_cast<size_t>(s), static_cast<size_t>(e)};
}

NativeOutcome native_slice(NativeContext&, std::string_view name, Args args) {
    if (args.size() != 3) return count_failure(name, 3, args.size());
    // Both bounds are checked before the kind of the first argument, so a call with several wrong
    // arguments reports the start first, then the end, and the sequence last.
    auto start = slice_index_argument(args[1]);
    if (!start) return native_failure("slice() start must be a number");
    auto end = slice_index_argument(args[2]);
    if (!end) return native_failure("slice() end must be a number");
    const Value& x = args[0];
    if (x.is(ValueTag::Array)) {
        const auto& items = x.items();
        auto [s, e] = slice_bounds(*start, *end, items.size());
        return value_array(std::vector<Value>(items.begin() + s, items.begin() + e));
    }
    if (x.is(ValueTag::Bytes)) {
        const auto& bytes = x.payload<BytesObject>().bytes;
        auto [s, e] = slice_bounds(*start, *end, bytes.size());
        return value_bytes(std::vector<uint8_t>(bytes.begin() + s, bytes.begin() + e));
    }
    return native_failure("slice() requires array or bytes and numeric start/end arguments");
}

// Both sides must be of the same kind; an array with bytes falls through to the failure. The items
// keep their depth, since they move from one list into another at the same level, so no nesting
// check is made here.
NativeOutcome native_concat(NativeContext&, std::string_view name, Args args) {
    if (args.size() != 2) return count_failure(name, 2, args.size());
    const Value& a = args[0];
    const Value& b = args[1];
    if (a.is(ValueTag::Bytes) && b.is(ValueTag::Bytes)) {
        const auto& left = a.payload<BytesObject>().bytes;
        const auto& right = b.payload<BytesObject>().bytes;
        std::vector<uint8_t> out;
        out.reserve(left.size() + right.size());
        out.insert(out.end(), left.begin(), left.end());
        out.insert(out.end(), right.begin(), right.end());
        return value_bytes(std::move(out));
    }
    if (a.is(ValueTag::Array) && b.is(ValueTag::Array)) {
        std::vector<Value> out;
        out.reserve(a.items().size() + b.items().size());
        out.insert(out.end(), a.items().begin(), a.items().end());
        out.insert(out.end(), b.items().begin(), b.items().end());
        return value_array(std::move(out));
    }
    return native_failure("concat() requires two arrays or two bytes values");
}

// `append` and `push`: messages carry the name as called.
NativeOutcome native_append(NativeContext&, std::string_view name, Args args) {
    // The source array is left as it was and its items are copied, so each append costs time in
    // proportion to the length. The depth check comes before the copy, so an item nested too
    // deeply fails without that work.
    if (args.size() != 2) return count_failure(name, 2, args.size());
    if (!args[0].is(ValueTag::Array)) {
        return native_failure(std::string(name) + "() requires an array as the first argument");
    }
    // The item sits one level deeper than it did, as an element's write puts it.
    if (!stored_value_fits(args[1])) return native_failure(data_nesting_message("updating array element"));
    const auto& items = args[0].items();
    std::vector<Value> out;
    out.reserve(items.size() + 1);
    out.insert(out.end(), items.begin(), items.end());
    out.push_back(args[1]);
    // The depth follows from the source's, so storing the result needs no walk.
    uint16_t nesting = nesting_after_store(args[0].payload<ListObject>().nesting, nullptr, args[1]).value_or(0);
    // value_array is given only the items, so the depth is written in afterwards. It was worked
    // out from the source list's recorded depth and the new item, which together cover everything
    // in the result.
    Value grown = value_array(std::move(out));
    grown.mut_payload<ListObject>().nesting = nesting;
    return grown;
}

NativeOutcome native_insert(NativeContext&, std::string_view name, Args args) {
    if (args.size() != 3) return count_failure(name, 3, args.size());
    if (!args[0].is(ValueTag::Array)) return native_failure("insert() requires 3 arguments: array, index, and item");
    auto index = integer_argument(args[1]);
    if (!index) return native_failure("insert() index must be a number");
    if (!stored_value_fits(args[2])) return native_failure(data_nesting_message("updating array element"));
    // The cast turns a negative index into a very large one, -1 into 18446744073709551615, so
    // array_insert sees an unsigned position. An error it returns becomes this native's failure,
    // with its text unchanged.
    auto inserted = array_insert(args[0].items(), static_cast<uint64_t>(*index), args[2]);
    if (!inserted) return native_failure(std::move(inserted).error());
    return value_array(std::move(inserted).value());
}

NativeOutcome native_remove_at(NativeContext&, std::string_view name, Args args) {
    if (args.size() != 2) return count_failure(name, 2, args.size());
    if (!args[0].is(ValueTag::Array)) return native_failure("remove_at() requires 2 arguments: array and index");
    auto index = integer_argument(args[1]);
    if (!index) return native_failure("remove_at() index must be a number");
    auto removed = array_remove_at(args[0].items(), static_cast<uint64_t>(*index));
    if (!removed) return native_failure(std::move(removed).error());
    // The bindings refer into `removed`, so the moves below take the parts out of it. The script
    // receives a pair, the shortened array first and the removed element second.
    auto& [rest, element] = removed.value();
    return value_array({value_array(std::move(rest)), std::move(element)});
}

NativeOutcome native_pop(NativeContext&, std::string_view name, Args args) {
    if (args.size() != 1) return count_failure(name, 1, args.size());
    if (!args[0].is(ValueTag::Array)) return native_failure("pop() requires an array argument");
    const auto& items = args[0].items();
    // The result is a pair of the remaining array and the last item: [3, 4, 5] gives [[3, 4], 5].
    // An empty array is not a failure but gives [[], 0]. This test must come first, because back()
    // and end() - 1 need at least one item.
    if (items.empty()) return value_array({value_array({}), Value::from_int(0)});
    return value_array({value_array(std::vector<Value>(items.begin(), items.end() - 1)), items.back()});
}

NativeOutcome native_clear(NativeContext&, std::string_view name, Args args) {
    if (args.size() != 1) return count_failure(name, 1, args.size());
    if (args[0].is(ValueTag::Array)) return value_array({});
    // Whatever dictionary kind came in, the result is a new empty Dict, so the kind of the
    // argument is not kept. Sets, queues and stacks are refused.
    if (is_dict_kind(args[0].tag())) return Value::new_dict(DictMap{});
    return native_failure("clear() requires an array or dict argument");
}

NativeOutcome native_reverse(NativeContext&, std::string_view name, Args args) {
    if (args.size() != 1) return count_failure(name, 1, args.size());
    if (!args[0].is(ValueTag::Array)) return native_failure("reverse requires an array argument");
    const auto& items = args[0].items();
    return value_array(std::vector<Value>(items.rbegin(), items.rend()));
}

NativeOutcome native_flatten(NativeContext&, std::string_view name, Args args) {
    if (args.size() != 1) return count_failure(name, 1, args.size());
    if (!args[0].is(ValueTag::Array)) return native_failure("flatten() requires an array argument");
    return value_array(array_flatten(args[0].items()));
}

NativeOutcome native_enumerate(NativeContext&, std::string_view name, Args args) {
    if (args.size() != 1) return count_failure(name, 1, args.size());
    if (!args[0].is(ValueTag::Array)) return native_failure("enumerate() requires an array argument");
    return value_array(array_enumerate(args[0].items()));
}

// chunk, windows, take and skip: an array and a count.
struct CountedCut {
    const char* shape_message;
    const char* number_message;
    std::vector<Value> (*cut)(std::span<const Value>, int64_t);
};

NativeOutcome counted_cut(std::string_view name, Args args, const CountedCut& cut) {
    if (args.size() != 2) return count_failure(name, 2, args.size());
    if (!args[0].is(ValueTag::Array)) return native_failure(cut.shape_message);
    auto n = integer_argument(args[1]);
    if (!n) return native_failure(cut.number_message);
    // The count goes on as a signed number, so zero and negative counts reach the cutting
    // function, which decides what they mean. A Float count has been cut first: take(a, 2.9) asks
    // for 2 items.
    return value_array(cut.cut(args[0].items(), *n));
}

NativeOutcome native_chunk(NativeContext&, std::string_view name, Args args) {
    static const CountedCut cut{"chunk() requires 2 arguments: array and size", "chunk() size must be a number",
                                array_chunk};
    return counted_cut(name, args, cut);
}

NativeOutcome native_windows(NativeContext&, std::string_view name, Args args) {
    static const CountedCut cut{"windows() requires 2 arguments: array and size", "windows() size must be a number",
                                array_windows};
    return counted_cut(name, args, cut);
}

NativeOutcome native_take(NativeContext&, std::string_view name, Args args) {
    static const CountedCut cut{"take() requires 2 arguments: array and count", "take() count must be a number",
                                array_take};
    return counted_cut(name, args, cut);
}

NativeOutcome native_skip(NativeContext&, std::string_view name, Args args) {
    static const CountedCut cut{"skip() requires 2 arguments: array and count", "skip() count must be a number",
                                array_skip};
    return counted_cut(name, args, cut);
}

NativeOutcome native_zip(NativeContext&, std::string_view name, Args args) {
    if (args.size() != 2) return count_failure(name, 2, args.size());
    if (!args[0].is(ValueTag::Array) || !args[1].is(ValueTag::Array)) {
        return native_failure("zip() requires 2 array arguments");
    }
    return value_array(array_zip(args[0].items(), args[1].items()));
}

// Integers add exactly until the first Float; from then on everything adds
// as floating point. Other kinds are skipped.
NativeOutcome native_sum(NativeContext&, std::string_view name, Args args) {
    if (args.size() != 1) return count_failure(name, 1, args.size());
    if (!args[0].is(ValueTag::Array)) return native_failure("sum requires an array argument");
    // Until the first Float the total is in `whole`; after it only `real` is used and `whole`
    // stays as it was. For [1, 2.5, 3], whole is 1, then real becomes 3.5 and finally 6.5. An
    // array without numbers gives the Int 0.
    int64_t whole = 0;
    double real = 0;
    bool floating = false;
    for (const Value& v : args[0].items()) {
        if (v.is(ValueTag::Int)) {
            if (floating) {
                real += static_cast<double>(v.as_int());
            } else if (__builtin_add_overflow(whole, v.as_int(), &whole)) {
                return native_failure("sum() integer overflow");
            }
        } else if (v.is(ValueTag::Float)) {
            // The first Float brings in the integers added so far, which are rounded to a double
            // only here. Later ones add to `real` alone; using `whole` again would count those
            // integers twice.
            real = floating ? real + v.as_float() : static_cast<double>(whole) + v.as_float();
            floating = true;
        }
    }
    return floating ? Value::from_float(real) : Value::from_int(whole);
}

// Reads both arguments unchecked: the dispatch lets contains through only with an array and at
// least one more argument.
NativeOutcome native_contains(NativeContext&, std::string_view, Args args) {
    return Value::from_bool(array_contains_value(args[0].items(), args[1]));
}

int64_t bytes_index_of(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    // An empty needle is found at 0, even in empty bytes. The test is needed for that case: the
    // search would return the beginning, which is also the end there, and the result would be -1.
    if (needle.empty()) return 0;
    if (needle.size() > haystack.size()) return -1;
    auto found = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    // The position is a byte offset counted from 0, and -1 means not found: {2, 3} in {1, 2, 3}
    // gives 1.
    return found == haystack.end() ? -1 : static_cast<int64_t>(found - haystack.begin());
}

NativeOutcome native_index_of(NativeContext&, std::string_view, Args args) {
    // If the first argument is not an array, the dispatch has made sure that both are bytes, so
    // the payload reads below need no check of their own.
    if (args[0].is(ValueTag::Array)) return Value::from_int(array_index_of_value(args[0].items(), args[1]));
    return Value::from_int(bytes_index_of(args[0].payload<BytesObject>().bytes, args[1].payload<BytesObject>().bytes));
}

// Count and kinds are not checked here; range_values gets all the arguments and its error text
// becomes the failure.
NativeOutcome native_range(NativeContext&, std::string_view, Args args) {
    auto values = range_values(args);
    if (!values) return native_failure(std::move(values).error());
    return value_array(std::move(values).value());
}

}  // namespace

std::span<const NamedNative> array_natives() {
    // The table is static, so the returned span stays valid for the whole run. `append` and `push`
    // share one function, which tells them apart by the name it is passed. A name added here must
    // also go into the dispatch's list of names, or calls to it end as not handled.
    static constexpr NamedNative kNatives[] = {
        {"len", native_len},
        {"byte_length", native_byte_length},
        {"bytes_is_ascii", native_bytes_is_ascii},
        {"slice", native_slice},
        {"concat", native_concat},
        {"append", native_append},
        {"push", native_append},
        {"insert", native_insert},
        {"remove_at", native_remove_at},
        {"pop", native_pop},
        {"clear", native_clear},
        {"reverse", native_reverse},
        {"flatten", native_flatten},
        {"chunk", native_chunk},
        {"windows", native_windows},
        {"take", native_take},
        {"skip", native_skip},
        {"enumerate", native_enumerate},
        {"zip", native_zip},
        {"sum", native_sum},
        {"contains", native_contains},
        {"index_of", native_index_of},
        {"range", native_range},
    };
    return kNatives;
}

}  // namespace zorv::collections
