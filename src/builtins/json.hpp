#pragma once
// JSON text of script values: the reader behind parse_json and the writers
// behind to_json and to_json_pretty, shared with every family that reads or
// writes JSON (files, HTTP bodies, AI requests). Objects are always written
// with their members in byte order of the names.
#include <cstddef>
#include <string>
#include <string_view>

#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

// Largest text parse_json_text reads, checked before any parsing.
inline constexpr size_t kJsonMaxInputBytes = 8388608;
// Deepest value accepted in either direction; the root has depth 0.
inline constexpr size_t kJsonMaxDepth = 64;
// Containers the reader opens before it gives up, whatever the depth check.
inline constexpr size_t kJsonReaderNestingLimit = 128;

// Text to value: size limit, then the reader ("JSON parse error: ..."),
// then the depth limit. Objects become Dicts (a repeated name keeps its
// last value); integers beyond the Int range become Floats.
Result<Value, std::string> parse_json_text(std::string_view text);

// The same reader for callers that bound their input themselves: no size
// limit, and syntax faults read "{message} at line L column C" alone.
Result<Value, std::string> parse_json_document(std::string_view text);

// Compact JSON text (no whitespace between tokens) of a value, or the first
// conversion failure met.
Result<std::string, std::string> value_to_json_string(const Value& value);

// The same, indented two spaces per level, one member or element a line.
Result<std::string, std::string> value_to_json_pretty_string(const Value& value);

}  // namespace zorv
