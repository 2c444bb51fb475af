/*
 * Maps builtin names to the collection updates that can run in place. A caller first turns the
 * name into a Growing or Taking value, checks the collection's tag against grown_kind or
 * taken_kind, then hands the value over to be changed; a name outside these lists gives None.
 */
#include "interpreter/native_functions/collections/in_place_items.hpp"

#include "interpreter/native_functions/collections/set_members.hpp"
#include "interpreter/value_nesting.hpp"

namespace zorv {

Growing growing_builtin(std::string_view name) {
    if (name == "push" || name == "append") return Growing::Push;
    if (name == "set_add") return Growing::SetAdd;
    if (name == "queue_enqueue") return Growing::Enqueue;
    if (name == "stack_push") return Growing::StackPush;
    return Growing::None;
}

ValueTag grown_kind(Growing growing) {
    switch (growing) {
        case Growing::SetAdd: return ValueTag::Set;
        case Growing::Enqueue: return ValueTag::Queue;
        case Growing::StackPush: return ValueTag::Stack;
        // None ends up here as well, so a caller has to rule it out before trusting the Array
        // answer.
        default: return ValueTag::Array;
    }
}

void add_item(Growing growing, Value& collection, Value item) {
    switch (growing) {
        case Growing::SetAdd: set_add_member(collection, std::move(item)); break;
        case Growing::Enqueue: collection.mut_payload<QueueObject>().items.push_back(std::move(item)); break;
        default: push_list_item(collection, std::move(item)); break;
    }
}

void push_list_value(Value& list, Value&& item) {
    uint16_t before = list.payload<ListObject>().nesting;
    // The item is measured before the move below empties it; when no depth comes back, 0 is
    // recorded.
    uint16_t after = nesting_after_store(before, nullptr, item).value_or(0);
    ListObject& own = list.mut_payload<ListObject>();
    push_grown_item(own.items, std::move(item));
    own.nesting = after;
}

Taking taking_builtin(std::string_view name) {
    if (name == "pop") return Taking::Pop;
    if (name == "queue_dequeue") return Taking::Dequeue;
    if (name == "stack_pop") return Taking::StackPop;
    return Taking::None;
}

}  // namespace zorv
