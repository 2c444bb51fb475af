#pragma once
// The builtins that hand back their first argument with one element more
// (`push`, `set_add`, ...) or, in a pair, with one element fewer (`pop`,
// `queue_dequeue`, `stack_pop`), done on the collection itself: for the
// runtimes' updates of a variable whose new collection is stored straight
// back into it.
#include <deque>
#include <string_view>
#include <vector>

#include "interpreter/value.hpp"
#include "interpreter/value_nesting.hpp"

namespace zorv {

enum class Growing : uint8_t { None, Push, SetAdd, Enqueue, StackPush };

Growing growing_builtin(std::string_view name);

// The collection kind the builtin grows.
ValueTag grown_kind(Growing growing);

// Adds the item as the builtin would, in place when this value holds the
// collection alone, else into a private copy first.
void add_item(Growing growing, Value& collection, Value item);

// Appends to items grown one at a time: an empty array starts with room
// for four, so a small one is not moved three times on its way there.
inline void push_grown_item(std::vector<Value>& items, Value&& item) {
    if (items.capacity() == 0) items.reserve(4);
    items.push_back(std::move(item));
}

// Appends to the array or stack `list` holds (made private first; never
// a set, whose index would go stale), the recorded nesting following the
// push, so that storing the list later needs no walk. Read first: a
// private copy holds the same items.
void push_list_value(Value& list, Value&& item);
// The same for an item known to hold no object (a scalar).
[[gnu::always_inline]] inline void push_list_scalar(Value& list, Value&& item) {
    ListObject& own = list.mut_payload<ListObject>();
    // A scalar deepens only an empty list; a fresh copy knows no depth.
    if (own.nesting == 1) own.nesting = 2;
    push_grown_item(own.items, std::move(item));
}
[[gnu::always_inline]] inline void push_list_item(Value& list, Value&& item) {
    if (item.has_object()) [[unlikely]]
        push_list_value(list, std::move(item));
    else
        push_list_scalar(list, std::move(item));
}

enum class Taking : uint8_t { None, Pop, Dequeue, StackPop };

Taking taking_builtin(std::string_view name);

// The collection kind the builtin shortens.
inline ValueTag taken_kind(Taking taking) {
    switch (taking) {
        case Taking::Dequeue: return ValueTag::Queue;
        case Taking::StackPop: return ValueTag::Stack;
        default: return ValueTag::Array;
    }
}

// Removes the element the builtin hands out from a collection of its kind
// (in place or from a private copy, as add_item) and returns it; an empty
// collection stays as it is and gives the builtin's stand-in element.
// Inline: a drain loop takes one per trip.
inline Value take_item(Taking taking, Value& collection) {
    if (taking == Taking::Dequeue) {
        if (collection.payload<QueueObject>().items.empty()) return Value::null();
        std::deque<Value>& items = collection.mut_payload<QueueObject>().items;
        Value front = std::move(items.front());
        items.pop_front();
        return front;
    }
    if (collection.items().empty()) return taking == Taking::Pop ? Value::from_int(0) : Value::null();
    std::vector<Value>& items = collection.mut_items();
    Value back = std::move(items.back());
    items.pop_back();
    return back;
}

}  // namespace zorv
