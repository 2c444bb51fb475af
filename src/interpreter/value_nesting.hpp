#pragma once
// The nesting depth lists and records record (see ListObject::nesting and
// RecordObject::nesting), read and followed through one store without a
// walk, so that the data nesting check of a store stays O(1) for values
// built up by element writes, pushes and field writes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "interpreter/value.hpp"

namespace zorv {

// The deepest a stored value may be nested.
inline constexpr size_t kMaxDataNesting = 4096;

// Whether a value of the kind can hold others, so its depth needs a walk.
inline bool holds_values(ValueTag tag) noexcept {
    switch (tag) {
        case ValueTag::Array:
        case ValueTag::Set:
        case ValueTag::Stack:
        case ValueTag::DenseIntDict:
        case ValueTag::Dict:
        case ValueTag::Struct:
        case ValueTag::Tagged:
        case ValueTag::FixedDict:
        case ValueTag::IntDict:
        case ValueTag::Queue:
        case ValueTag::Return:
        case ValueTag::Result:
        case ValueTag::Option: return true;
        default: return false;
    }
}

// One more than the depth a list or record records, 0 when it records none.
inline uint16_t recorded_nesting(const Value& value) noexcept {
    switch (value.tag()) {
        case ValueTag::Array:
        case ValueTag::Set:
        case ValueTag::Stack:
        case ValueTag::DenseIntDict: return value.payload<ListObject>().nesting;
        case ValueTag::Struct:
        case ValueTag::Tagged: return value.payload<RecordObject>().nesting;
        default: return 0;
    }
}

// A value's depth when it can be told without a walk (it holds no values
// or records its nesting); -1 otherwise.
inline long known_depth(const Value& value) noexcept {
    if (!holds_values(value.tag())) return 0;
    if (uint16_t nesting = recorded_nesting(value)) return static_cast<long>(nesting) - 1;
    return -1;
}

// What a list or record that recorded `nesting` (0: none) records once
// `added` replaces `replaced` in it (null: `added` joins the others): the
// depth follows when the two values tell it. Nothing when the replaced
// value may have been the deepest and the added one is shallower: only a
// count over the holder's values can then tell.
inline std::optional<uint16_t> nesting_after_store(uint16_t nesting, const Value* replaced, const Value& added) noexcept {
    long depth = static_cast<long>(nesting) - 1;
    long below = known_depth(added);
    if (depth < 0 || below < 0) return uint16_t{0};
    if (replaced) {
        long old = known_depth(*replaced);
        if ((old < 0 || old + 1 >= depth) && below + 1 < depth) return std::nullopt;
    }
    depth = std::max(depth, below + 1);
    return depth <= static_cast<long>(kMaxDataNesting) ? static_cast<uint16_t>(depth + 1) : uint16_t{0};
}

// stored_value_fits for a value that may hold others: its recorded depth
// when it has one, else a walk.
bool held_value_fits(const Value& value);
// Whether a container whose other entries are within the data nesting
// limit stays within it after `value` is stored in it. Inline for the
// scalars and texts, so the element writes and pushes of hot loops make
// no call for them.
[[gnu::always_inline]] inline bool stored_value_fits(const Value& value) {
    if (!value.has_object() || !holds_values(value.tag())) return true;
    // A recorded depth d is stored d + 1 deep.
    if (uint16_t nesting = recorded_nesting(value)) return nesting <= kMaxDataNesting;
    return held_value_fits(value);
}

// Replaces element `at` of an array (made private first); its recorded
// nesting follows the store. A private copy holds the same values before
// the store, so what the array recorded holds for it too.
inline void store_list_item_tracked(Value& list, size_t at, Value item) {
    uint16_t nesting = list.payload<ListObject>().nesting;
    ListObject& own = list.mut_payload<ListObject>();
    Value& slot = own.items[at];
    nesting = nesting_after_store(nesting, &slot, item).value_or(0);
    slot = std::move(item);
    own.nesting = nesting;
}

// The same, with a scalar over a scalar in a list held once, the common
// store of loops like a sieve's, done as a plain write: the depth is as it
// was and nothing is released.
[[gnu::always_inline]] inline void store_list_item(Value& list, size_t at, Value item) {
    const ListObject& held = list.payload<ListObject>();
    Value& slot = const_cast<Value&>(held.items[at]);
    if (item.has_object() || slot.has_object() || held.refs.load(std::memory_order_acquire) != 1) [[unlikely]] {
        store_list_item_tracked(list, at, std::move(item));
        return;
    }
    slot = std::move(item);
}

// store_list_item for the element writes that must refuse a value too
// deep to hold: false, and nothing stored, when it is. The check sits on
// the branch that a scalar over a scalar never takes.
[[gnu::always_inline]] inline bool store_list_item_fitting(Value& list, size_t at, Value& item) {
    const ListObject& held = list.payload<ListObject>();
    Value& slot = const_cast<Value&>(held.items[at]);
    if (item.has_object() || slot.has_object() || held.refs.load(std::memory_order_acquire) != 1) [[unlikely]] {
        // An array that records its depth is told without a call.
        const ListObject* array = item.is(ValueTag::Array) ? &item.payload<ListObject>() : nullptr;
        if (array && array->nesting ? array->nesting > kMaxDataNesting : !stored_value_fits(item)) return false;
        store_list_item_tracked(list, at, std::move(item));
        return true;
    }
    slot = std::move(item);
    return true;
}

}  // namespace zorv
