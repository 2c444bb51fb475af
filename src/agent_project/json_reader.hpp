#pragma once
// The agent tooling's JSON reader: one value with only white space around
// it, at most 128 containers deep, into a key-sorted tree. With a layout it
// also notes where each value ends and which object keys came twice, so a
// record reader can refuse repeats and word a fault with line and column.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace zorv {

using Json = nlohmann::json;

// Deepest nesting of containers the reader accepts.
inline constexpr size_t kAgentJsonMaxDepth = 128;

struct JsonRepeatedKey {
    std::string object_pointer;  // JSON Pointer of the object
    std::string key;
    size_t position = 0;  // bytes read when the repeat was seen
};

struct JsonLayout {
    std::map<std::string, size_t> ends;  // JSON Pointer to bytes read at the value's end
    std::vector<JsonRepeatedKey> repeats;
};

struct JsonDocument {
    Json value;
    JsonLayout layout;  // empty unless asked for
};

// The value, or the fault worded "{fault} at line L column C". A repeated
// key keeps its last value.
Result<JsonDocument, std::string> read_json_document(std::string_view text, bool with_layout);

// The pointer of a member or element beneath `parent`, escaped.
std::string json_child_pointer(const std::string& parent, std::string_view token);

}  // namespace zorv
