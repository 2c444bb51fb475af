#pragma once
// The display text of values: what printing, string conversion and
// interpolation show a user. The pieces it is built from (numbers, the
// entry order of dictionaries, the boxes around a value, a generator's
// state) serve the debug forms too, so that each is written once.
#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

// The text a user sees for a value. Fails only when the value nests deeper
// than kMaxValueNesting.
Result<std::string, std::string> value_to_display_string(const Value& value);

// Shortest digits that read back to the same double, in positional notation
// without exponent and without a trailing ".0": 3.0 gives 3, 1e-7 gives
// 0.0000001, -0.0 gives -0; NaN, inf and -inf.
void append_display_float(std::string& out, double value);
std::string display_float(double value);

// Decimal digits of an integer, with a leading '-' when negative.
template <typename N>
void append_decimal(std::string& out, N n) {
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    out.append(buf, end);
}

// A dictionary's entries in the order they are shown: by key bytes for
// text keys, by value for integer keys.
using TextEntries = std::vector<std::pair<std::string_view, const Value*>>;
TextEntries entries_by_key(const DictMap& map);
TextEntries entries_by_key(const FixedDictObject& dict);
std::vector<const IntDictMap::Entry*> entries_by_key(const IntDictMap& map);

// Opens the boxes around a value (Ok/Err, Some and, when `show_return`,
// Return; a hidden Return adds no text) onto `out` without recursion.
// Gives the innermost value and the number of ')' that close the boxes.
struct OpenedBoxes {
    const Value* inner;
    size_t closers;
};
OpenedBoxes open_value_boxes(std::string& out, const Value& start, bool show_return);

// Whether the generator has run to its end, read under its state's lock.
bool generator_exhausted(const GeneratorObject& generator);

}  // namespace zorv
