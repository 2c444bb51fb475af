// Iterator consumers. Nested stages are collected in full before the outer
// stage runs, so a pipeline evaluates stage by stage, innermost first.
#include "interpreter/iterators.hpp"

#include "interpreter/mod.hpp"

namespace zorv {

namespace {

// Pulls items through a filter, a map and a limit, from an array, a generator or another iterator.
// iterator_next gives one item as an Option, while collect_iterator loops until the source or the
// limit ends and gives an Array. Both work on a local copy of the IteratorObject and switch on its
// source's tag. A nested iterator is first replaced by its collected array, through a recursive
// collect_iterator, and the loop then goes round again to the array case.
bool is_error(const Value& v) { return is_raised_error(v); }

// The tag is tested first, so as_bool is read only from a Bool; a filter result of 1 is neither
// exactly true nor exactly false.
bool is_exactly(const Value& v, bool flag) { return v.is(ValueTag::Bool) && v.as_bool() == flag; }

// With a limit of 2, a count of 1 goes on and a count of 2 stops. An absent limit is never
// reached, and a limit of 0 is reached at once.
bool limit_reached(const IteratorObject& it, uint64_t count) { return it.limit && count >= *it.limit; }

Value apply_map(Interpreter& in, const IteratorObject& it, Value item) {
    if (!it.map_fn) return item;
    return in.call_function(*it.map_fn, {std::move(item)});
}

// Array items are kept only on exactly true.
bool keep_array_item(Interpreter& in, const IteratorObject& it, const Value& item) {
    return !it.filter_fn || is_exactly(in.call_function(*it.filter_fn, {item}), true);
}

// Generator items are dropped only on exactly false.
bool keep_generator_item(Interpreter& in, const IteratorObject& it, const Value& item) {
    return !it.filter_fn || !is_exactly(in.call_function(*it.filter_fn, {item}), false);
}

// The next array item that passes the filter, if any; advances index.
std::optional<Value> next_array_item(Interpreter& in, IteratorObject& it) {
    const std::vector<Value>& items = it.source.items();
    while (it.index < items.size()) {
        Value item = items[it.index];
        // Stepped before the filter runs, so a rejected item is not looked at again. For [5, 8]
        // with a filter that passes only 8, the call returns 8 and leaves index at 2.
        ++it.index;
        if (keep_array_item(in, it, item)) return item;
    }
    return std::nullopt;
}

// Replaces a nested stage by its collected items; an error value on failure.
std::optional<Value> flatten_nested(Interpreter& in, IteratorObject& it) {
    // Collects with the inner stage's own filter, map and limit; the outer limit plays no part
    // until this returns.
    Value collected = collect_iterator(in, it.source);
    if (collected.is(ValueTag::Array)) {
        it.source = std::move(collected);
        // The new array is walked from its first item.
        it.index = 0;
        return std::nullopt;
    }
    if (collected.is(ValueTag::Error)) return collected;
    return value_error("Invalid nested iterator source");
}

}  // namespace

Value iterator_next(Interpreter& in, Value value) {
    if (!value.is(ValueTag::Iterator)) return value_error("next() can only be called on iterators");
    IteratorObject it = value.payload<IteratorObject>();
    for (;;) {
        // Checked before the source is touched, so a limit of 0 gives None without running a
        // generator step.
        if (limit_reached(it, it.index)) return value_none();
        switch (it.source.tag()) {
            case ValueTag::Generator: {
                Value step = in.generator_next(it.source);
                // A step that is not an Option, such as an error value, is handed to the caller
                // unchanged.
                if (!step.is(ValueTag::Option)) return step;
                if (!step.flag()) return value_none();
                Value item = step.inner();
                // A rejected item leaves index alone, so it does not count towards the limit; the
                // generator itself has already moved past it.
                if (!keep_generator_item(in, it, item)) continue;
                item = apply_map(in, it, std::move(item));
                ++it.index;
                return value_some(std::move(item));
            }
            case ValueTag::Iterator:
                // On success the source is now an Array, so the next turn of the loop takes that
                // case.
                if (std::optional<Value> failed = flatten_nested(in, it)) return std::move(*failed);
                continue;
            case ValueTag::Array: {
                std::optional<Value> item = next_array_item(in, it);
                if (!item) return value_none();
                return value_some(apply_map(in, it, std::move(*item)));
            }
            default: return value_error("Invalid iterator source");
        }
    }
}

Value collect_iterator(Interpreter& in, Value value) {
    if (!value.is(ValueTag::Iterator)) return value_error("collect() can only be called on iterators");
    IteratorObject it = value.payload<IteratorObject>();
    std::vector<Value> out;
    for (;;) {
        // The limit counts collected items, not items read: with a limit of 2, a filter may reject
        // many before the second is kept.
        if (limit_reached(it, out.size())) return value_array(std::move(out));
        switch (it.source.tag()) {
            case ValueTag::Iterator:
                if (std::optional<Value> failed = flatten_nested(in, it)) return std::move(*failed);
                continue;
            case ValueTag::Generator: {
                Value step = in.generator_next(it.source);
                // A generator failure discards what was collected so far and becomes the whole
                // result.
                if (is_error(step)) return step;
                if (!step.is(ValueTag::Option)) return value_error("Unexpected value from generator");
                if (!step.flag()) return value_array(std::move(out));
                Value item = step.inner();
                if (!keep_generator_item(in, it, item)) continue;
                out.push_back(apply_map(in, it, std::move(item)));
                if (limit_reached(it, out.size())) return value_array(std::move(out));
                continue;
            }
            case ValueTag::Array: {
                std::optional<Value> item = next_array_item(in, it);
                if (!item) return value_array(std::move(out));
                out.push_back(apply_map(in, it, std::move(*item)));
                if (limit_reached(it, out.size())) return value_array(std::move(out));
                continue;
            }
            default: return value_error("Invalid iterator source");
        }
    }
}

}  // namespace zorv
