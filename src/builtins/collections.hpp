#pragma once
// Element-list bodies of the array and dictionary builtins. They never change
// the list they read; results hold copies that share nested payloads.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

// Same kind and same scalar value (Int, Float by ==, Str, Bool, Null); a probe
// of any other kind matches nothing.
bool scalar_match(const Value& element, const Value& probe);

std::vector<Value> array_skip(std::span<const Value> elements, int64_t count);
std::vector<Value> array_take(std::span<const Value> elements, int64_t count);
// Arrays of `size` consecutive elements; one array of everything for size < 1.
std::vector<Value> array_chunk(std::span<const Value> elements, int64_t size);
std::vector<Value> array_windows(std::span<const Value> elements, int64_t size);
// One level: arrays contribute their elements.
std::vector<Value> array_flatten(std::span<const Value> elements);
std::vector<Value> array_enumerate(std::span<const Value> elements);
Result<std::vector<Value>, std::string> array_insert(std::span<const Value> elements, uint64_t index,
                                                     const Value& item);
// The list without the element at `index`, and that element.
Result<std::pair<std::vector<Value>, Value>, std::string> array_remove_at(std::span<const Value> elements,
                                                                           uint64_t index);
// Without the first element that scalar-matches the probe.
std::vector<Value> array_remove_value(std::span<const Value> elements, const Value& probe);
bool array_contains_value(std::span<const Value> elements, const Value& probe);
int64_t array_index_of_value(std::span<const Value> elements, const Value& probe);

// The text an Int, Float, Str or Bool stands for as a dictionary key.
std::optional<std::string> value_key_text(const Value& value);
// Shortest round-trip digits without an exponent; "NaN", "inf", "-inf".
std::string float_key_text(double value);
// A Dict from each entry's value text to a Str of its key; entries whose
// values have no key text are left out, a later entry wins.
Value invert_dict_entries(const std::vector<std::pair<std::string, Value>>& entries);

// A hash that agrees wherever Value::equals finds two values equal (numbers
// within its tolerance included), so equal candidates can be found by bucket
// instead of by scanning. `irregular` is set when the value holds a FixedDict
// with a repeated key, whose equality no hash can follow.
struct EqualityHash {
    uint64_t hash = 0;
    bool irregular = false;
};
EqualityHash equality_hash(const Value& value);

// Only the canonical decimal form of a signed 64-bit integer ("0", "42",
// "-7"; not "+7", "07" or "-0").
std::optional<int64_t> parse_int_key(std::string_view text);

}  // namespace zorv
