// The iterator constructors and consumers that every receiver answers by
// method name and argument count: map, filter, take, next, collect.
#include "interpreter/iterators.hpp"

namespace zorv {

namespace {

bool is_pipeline_source(const Value& v) { return v.is(ValueTag::Array) || v.is(ValueTag::Iterator); }

// A new stage over a copy of the receiver.
Value stage_over(const Value& receiver) { return value_iterator(Ref<IteratorObject>::make(receiver)); }

// The receiver check comes first, so a wrong receiver is refused before any stage exists. The
// function itself is stored unchecked.
Value with_function(const Value& receiver, std::string_view method, const Value& fn) {
    if (!is_pipeline_source(receiver)) {
        return value_error(std::string(method) + "() can only be called on iterators or arrays");
    }
    Value stage = stage_over(receiver);
    // The stage was made just above, so writing to it leaves the receiver as it was.
    auto& it = stage.mut_payload<IteratorObject>();
    if (method == "map") {
        it.map_fn = fn;
    } else {
        // Reached for filter alone, since call_iterator_method passes no other name than these
        // two.
        it.filter_fn = fn;
    }
    return stage;
}

// The count is judged before the receiver, so a call with both wrong reports the integer error.
Value take(const Value& receiver, const Value& count) {
    if (!count.is(ValueTag::Int)) return value_error("take() requires an integer argument");
    if (!is_pipeline_source(receiver)) return value_error("take() can only be called on iterators or arrays");
    auto limit = static_cast<uint64_t>(count.as_int());
    if (receiver.is(ValueTag::Array)) {
        Value stage = stage_over(receiver);
        stage.mut_payload<IteratorObject>().limit = limit;
        return stage;
    }
    // An iterator is copied rather than wrapped: the copy keeps its other settings, its limit is
    // replaced, and the receiver keeps its own.
    auto copy = Ref<IteratorObject>::make(receiver.payload<IteratorObject>());
    copy->limit = limit;
    return value_iterator(std::move(copy));
}

}  // namespace

// An empty optional means that no method matched this name and argument count, for example take
// without arguments; a failed call still answers, with an error value.
std::optional<Value> call_iterator_method(Interpreter& in, const Value& receiver, std::string_view method,
                                          const std::vector<Value>& args) {
    if (args.size() == 1) {
        if (method == "map" || method == "filter") return with_function(receiver, method, args[0]);
        if (method == "take") return take(receiver, args[0]);
        return std::nullopt;
    }
    if (args.empty()) {
        if (method == "next") return iterator_next(in, receiver);
        if (method == "collect") return collect_iterator(in, receiver);
    }
    return std::nullopt;
}

}  // namespace zorv
