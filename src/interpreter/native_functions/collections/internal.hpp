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

struct NamedNative {
    std::string_view name;
    CollectionNative native;
};

// The natives each group file owns.
std::span<const NamedNative> array_natives();
std::span<const NamedNative> higher_order_natives();
std::span<const NamedNative> sorting_natives();
std::span<const NamedNative> dict_natives();
std::span<const NamedNative> set_queue_stack_natives();

// "{name} expects {n} argument(s), got {got}".
NativeOutcome count_failure(std::string_view name, size_t expected, size_t got);
// "{name} expects {n} arguments, got {got}", always plural.
NativeOutcome collection_arity_error(std::string_view name, size_t expected, size_t got);

// A count, size or index: an Int as it is, a Float truncated (NaN 0,
// saturating); nothing for any other kind.
std::optional<int64_t> integer_argument(const Value& value);


}  // namespace zorv::collections
