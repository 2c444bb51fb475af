// Set, Queue and Stack natives. They are lenient: a missing argument or one
// of the wrong kind gives an empty collection, false, true or Null instead of
// an error (the Set constructor, the size natives and an item past the data
// nesting limit excepted). Set members are distinct under value equality.
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "builtins/collections.hpp"
#include "interpreter/native_functions/collections/internal.hpp"
#include "interpreter/native_functions/collections/set_members.hpp"
#include "interpreter/value_nesting.hpp"
#include "vm/data_ops.hpp"

namespace zorv::collections {

namespace {

using Args = std::span<const Value>;

// The count is tested before the element is read, so a missing argument and one of the wrong kind
// give the same false.
bool arg_is(Args args, size_t i, ValueTag tag) { return args.size() > i && args[i].is(tag); }

// Any outcome of equals other than Equal counts as different.
bool equal(const Value& a, const Value& b) { return a.equals(b) == Equality::Equal; }

bool has_member(const std::vector<Value>& members, const Value& item) {
    for (const Value& m : members) {
        if (equal(m, item)) return true;
    }
    return false;
}

// Members that many values are tested against: past a few members they are
// bucketed by a hash that equal values share, so each test looks at one
// bucket instead of every member. Values whose equality no hash follows are
// tested against every member.
class MemberIndex {
public:
    // The given members are taken as they are, without a check for repeats, so they must already
    // be distinct, as the items of a Set are.
    explicit MemberIndex(std::vector<Value> members) : members_(std::move(members)) {}

    // With fewer than 8 members and no buckets yet this is a plain scan. The first call that finds
    // 8 or more builds the buckets for all of them, and later calls reuse them. Adding ten
    // distinct values one by one therefore scans for the first eight and builds the buckets when
    // the ninth is offered.
    bool has(const Value& item) {
        if (members_.size() < kLinearLimit && !indexed_) return has_member(members_, item);
        if (!indexed_) {
            indexed_ = true;
            for (size_t i = 0; i < members_.size(); ++i) index(i);
        }
        EqualityHash h = equality_hash(item);
        // One irregular member is enough to give up the buckets for good: an equal member could
        // sit under another hash, so a missing bucket would prove nothing.
        if (irregular_ || h.irregular) return has_member(members_, item);
        auto bucket = buckets_.find(h.hash);
        if (bucket == buckets_.end()) return false;
        for (size_t i : bucket->second) {
            // Unequal values can share a hash, so the bucket only narrows the candidates and
            // equality decides.
            if (equal(members_[i], item)) return true;
        }
        return false;
    }

    // The test runs first because it may build the buckets. If it did, or they existed before,
    // only the new last member still has to be entered; if not, a later build picks it up from
    // members_.
    void add_if_new(const Value& item) {
        if (has(item)) return;
        members_.push_back(item);
        if (indexed_) index(members_.size() - 1);
    }

    // Moves the members out while the buckets keep their positions, so this has to be the last
    // call on the object.
    std::vector<Value> take() { return std::move(members_); }

private:
    static constexpr size_t kLinearLimit = 8;

    // Buckets hold positions, not pointers, because members_ may reallocate as it grows.
    void index(size_t i) {
        EqualityHash h = equality_hash(members_[i]);
        irregular_ = irregular_ || h.irregular;
        buckets_[h.hash].push_back(i);
    }

    std::vector<Value> members_;
    bool indexed_ = false;
    bool irregular_ = false;
    std::unordered_map<uint64_t, std::vector<size_t>> buckets_;
};

Value empty_set() { return value_set({}); }

// An added item sits one level deeper than it did, as a push puts it: one
// past the data nesting limit is refused the way a push refuses it.
bool item_too_deep(const Value& item) { return !stored_value_fits(item); }

// The message names an array element for sets, queues and stacks too, since it is the one a push
// gives.
NativeOutcome too_deep_failure() { return native_failure(data_nesting_message("updating array element")); }

// ---- sets -------------------------------------------------------------------

NativeOutcome native_set(NativeContext&, std::string_view, Args args) {
    if (args.size() > 1) return native_failure("Set constructor takes at most 1 argument");
    if (args.empty()) return empty_set();
    if (!args[0].is(ValueTag::Array)) return native_failure("Set constructor requires an array argument");
    // Starts empty so that the array's own repeats are dropped; the first of equal items stays and
    // order is kept: [3, 1, 3, 2] gives 3, 1, 2.
    MemberIndex members({});
    for (const Value& item : args[0].items()) members.add_if_new(item);
    return value_set(members.take());
}

NativeOutcome native_set_add(NativeContext&, std::string_view, Args args) {
    if (args.size() < 2 || !args[0].is(ValueTag::Set)) return empty_set();
    // Depth is checked before membership, so an item that is too deep fails without being compared
    // with the members.
    if (item_too_deep(args[1])) return too_deep_failure();
    // An equal member means nothing changes, so the argument itself is handed back and no members
    // are copied.
    if (set_has_member(args[0], args[1])) return args[0];
    const auto& members = args[0].items();
    std::vector<Value> out;
    out.reserve(members.size() + 1);
    out.insert(out.end(), members.begin(), members.end());
    out.push_back(args[1]);
    return value_set(std::move(out));
}

NativeOutcome native_set_has(NativeContext&, std::string_view, Args args) {
    if (args.size() < 2 || !args[0].is(ValueTag::Set)) return Value::from_bool(false);
    return Value::from_bool(set_has_member(args[0], args[1]));
}

// An item that is not in the set is no error: the result is then a new set with the same members
// in the same order.
NativeOutcome native_set_remove(NativeContext&, std::string_view, Args args) {
    if (args.size() < 2 || !args[0].is(ValueTag::Set)) return empty_set();
    std::vector<Value> out;
    for (const Value& m : args[0].items()) {
        if (!equal(m, args[1])) out.push_back(m);
    }
    return value_set(std::move(out));
}

// The first set's members come first, then those of the second that are new: {1, 2} and {2, 3}
// give 1, 2, 3. If either argument is not a Set the result is empty, even when the other has
// members.
NativeOutcome native_set_union(NativeContext&, std::string_view, Args args) {
    if (!arg_is(args, 0, ValueTag::Set) || !arg_is(args, 1, ValueTag::Set)) return empty_set();
    MemberIndex out(args[0].items());
    for (const Value& m : args[1].items()) out.add_if_new(m);
    return value_set(out.take());
}

// a's members that are (or are not) in b, in a's order.
Value filter_members(Args args, bool keep_shared) {
    if (!arg_is(args, 0, ValueTag::Set) || !arg_is(args, 1, ValueTag::Set)) return empty_set();
    // The index is built over the second set because that is the one asked repeatedly; the first
    // is only walked.
    MemberIndex other(args[1].items());
    std::vector<Value> out;
    for (const Value& m : args[0].items()) {
        // For {1, 2, 3} against {2, 4}, true keeps 2 and false keeps 1 and 3.
        if (other.has(m) == keep_shared) out.push_back(m);
    }
    return value_set(std::move(out));
}

NativeOutcome native_set_intersect(NativeContext&, std::string_view, Args args) { return filter_members(args, true); }
// A missing or wrong second argument gives an empty set here, not the first set unchanged.
NativeOutcome native_set_difference(NativeContext&, std::string_view, Args args) { return filter_members(args, false); }

NativeOutcome native_set_to_array(NativeContext&, std::string_view, Args args) {
    if (!arg_is(args, 0, ValueTag::Set)) return value_array({});
    return value_array(args[0].items());
}

// ---- queues -----------------------------------------------------------------

const std::deque<Value>& queue_items(const Value& q) { return q.payload<QueueObject>().items; }

// The array's first element becomes the front of the queue, the one dequeue and peek hand out.
NativeOutcome native_queue(NativeContext&, std::string_view, Args args) {
    if (!arg_is(args, 0, ValueTag::Array)) return value_queue({});
    const auto& items = args[0].items();
    return value_queue(std::deque<Value>(items.begin(), items.end()));
}

NativeOutcome native_queue_enqueue(NativeContext&, std::string_view, Args args) {
    if (args.size() < 2 || !args[0].is(ValueTag::Queue)) return value_queue({});
    if (item_too_deep(args[1])) return too_deep_failure();
    // Arguments are read-only, so the whole queue is copied for each enqueue; add_item is the
    // counterpart that can append in place.
    std::deque<Value> out = queue_items(args[0]);
    out.push_back(args[1]);
    return value_queue(std::move(out));
}

// Returns a pair, the remaining queue and then the element taken: a queue of 1, 2, 3 gives [queue
// of 2, 3; 1]. A failed call keeps the pair shape, so the caller can unpack it either way.
NativeOutcome native_queue_dequeue(NativeContext&, std::string_view, Args args) {
    if (!arg_is(args, 0, ValueTag::Queue)) return value_array({value_queue({}), Value::null()});
    const auto& items = queue_items(args[0]);
    // Returning early here also keeps begin() + 1 and front() below off an empty deque. Null may
    // equally be a stored element, so only queue_is_empty or queue_size tells the two apart.
    if (items.empty()) return value_array({args[0], Value::null()});
    return value_array({value_queue(std::deque<Value>(items.begin() + 1, items.end())), items.front()});
}

NativeOutcome native_queue_peek(NativeContext&, std::string_view, Args args) {
    // The kind test must stay on the left: queue_items reads the payload as a QueueObject without
    // checking the tag.
    if (!arg_is(args, 0, ValueTag::Queue) || queue_items(args[0]).empty()) return Value::null();
    return queue_items(args[0]).front();
}

// Anything that is not a Queue, or no argument at all, counts as empty and gives true.
NativeOutcome native_queue_is_empty(NativeContext&, std::string_view, Args args) {
    return Value::from_bool(!arg_is(args, 0, ValueTag::Queue) || queue_items(args[0]).empty());
}

NativeOutcome native_queue_to_array(NativeContext&, std::string_view, Args args) {
    if (!arg_is(args, 0, ValueTag::Queue)) return value_array({});
    const auto& items = queue_items(args[0]);
    return value_array(std::vector<Value>(items.begin(), items.end()));
}

// Unlike its lenient neighbours this one insists on exactly one argument, so an extra one is
// refused too.
NativeOutcome native_queue_size(NativeContext&, std::string_view, Args args) {
    if (args.size() != 1) {
        return native_failure("queue_size expects 1 argument (queue), got " + std::to_string(args.size()));
    }
    if (!args[0].is(ValueTag::Queue)) return native_failure("queue_size requires a Queue argument");
    return Value::from_int(static_cast<int64_t>(queue_items(args[0]).size()));
}

// ---- stacks -----------------------------------------------------------------

NativeOutcome native_stack(NativeContext&, std::string_view, Args args) {
    // The array's last element becomes the top, since push, pop and peek all work at the back.
    if (!arg_is(args, 0, ValueTag::Array)) return value_stack({});
    return value_stack(args[0].items());
}

NativeOutcome native_stack_push(NativeContext&, std::string_view, Args args) {
    if (args.size() < 2 || !args[0].is(ValueTag::Stack)) return value_stack({});
    if (item_too_deep(args[1])) return too_deep_failure();
    const auto& items = args[0].items();
    std::vector<Value> out;
    out.reserve(items.size() + 1);
    out.insert(out.end(), items.begin(), items.end());
    out.push_back(args[1]);
    return value_stack(std::move(out));
}

// The pair is the remaining stack and then the old top: 1, 2, 3 gives [stack of 1, 2; 3]. An empty
// stack is returned as it came, with Null as the element.
NativeOutcome native_stack_pop(NativeContext&, std::string_view, Args args) {
    if (!arg_is(args, 0, ValueTag::Stack)) return value_array({value_stack({}), Value::null()});
    const auto& items = args[0].items();
    if (items.empty()) return value_array({args[0], Value::null()});
    return value_array({value_stack(std::vector<Value>(items.begin(), items.end() - 1)), items.back()});
}

NativeOutcome native_stack_peek(NativeContext&, std::string_view, Args args) {
    if (!arg_is(args, 0, ValueTag::Stack) || args[0].items().empty()) return Value::null();
    return args[0].items().back();
}

NativeOutcome native_stack_is_empty(NativeContext&, std::string_view, Args args) {
    return Value::from_bool(!arg_is(args, 0, ValueTag::Stack) || args[0].items().empty());
}

// The order is bottom to top, so the array's last element is the one a pop would take, and passing
// the array to Stack restores the same order.
NativeOutcome native_stack_to_array(NativeContext&, std::string_view, Args args) {
    if (!arg_is(args, 0, ValueTag::Stack)) return value_array({});
    return value_array(args[0].items());
}

NativeOutcome native_stack_size(NativeContext&, std::string_view, Args args) {
    if (args.size() != 1) {
        return native_failure("stack_size expects 1 argument (stack), got " + std::to_string(args.size()));
    }
    if (!args[0].is(ValueTag::Stack)) return native_failure("stack_size requires a Stack argument");
    return Value::from_int(static_cast<int64_t>(args[0].items().size()));
}

}  // namespace

std::span<const NamedNative> set_queue_stack_natives() {
    // Static storage keeps the table alive after the return, as the span only points at it. The
    // names of the growing and taking entries must match those in growing_builtin and
    // taking_builtin, which recognise the same builtins by their spelling.
    static constexpr NamedNative kNatives[] = {
        {"Set", native_set},
        {"set_add", native_set_add},
        {"set_has", native_set_has},
        {"set_remove", native_set_remove},
        {"set_union", native_set_union},
        {"set_intersect", native_set_intersect},
        {"set_difference", native_set_difference},
        {"set_to_array", native_set_to_array},
        {"Queue", native_queue},
        {"queue_enqueue", native_queue_enqueue},
        {"queue_dequeue", native_queue_dequeue},
        {"queue_peek", native_queue_peek},
        {"queue_is_empty", native_queue_is_empty},
        {"queue_to_array", native_queue_to_array},
        {"queue_size", native_queue_size},
        {"Stack", native_stack},
        {"stack_push", native_stack_push},
        {"stack_pop", native_stack_pop},
        {"stack_peek", native_stack_peek},
        {"stack_is_empty", native_stack_is_empty},
        {"stack_to_array", native_stack_to_array},
        {"stack_size", native_stack_size},
    };
    return kNatives;
}

}  // namespace zorv::collections
