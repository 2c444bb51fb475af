#pragma once
// What the collection family's group files share: the shape of one native,
// the count and integer-argument rules, and the group lookups the family
// dispatch walks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv::collections {

// One native of the family; `name` is the canonical name as called.
using CollectionNative = NativeOutcome (*)(NativeContext& context, std::string_view name,
                                           std::span<const Value> args);

// The native of a group by name, or null when the group does not own it.
CollectionNative find_array_native(std::string_view name);
CollectionNative find_higher_order_native(std::string_view name);
CollectionNative find_sorting_native(std::string_view name);
CollectionNative find_dict_native(std::string_view name);
CollectionNative find_set_queue_stack_native(std::string_view name);

// "{name} expects {n} argument(s), got {got}".
NativeOutcome count_failure(std::string_view name, size_t expected, size_t got);
// "{name} expects {n} arguments, got {got}", always plural.
NativeOutcome collection_arity_error(std::string_view name, size_t expected, size_t got);

// A count, size or index: an Int as it is, a Float truncated (NaN 0,
// saturating); nothing for any other kind.
std::optional<int64_t> integer_argument(const Value& value);

Value new_array(std::vector<Value> items);

}  // namespace zorv::collections
