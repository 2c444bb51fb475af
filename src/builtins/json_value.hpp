#pragma once
// A small JSON document of our own for the reports and diagnostics the
// driver prints. Objects keep their members sorted by key bytes, which is the
// order every object built key by key is written in.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zorv {

class JsonValue {
public:
    using Array = std::vector<JsonValue>;
    using Member = std::pair<std::string, JsonValue>;
    using Object = std::vector<Member>;  // sorted by key, each key once

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool value) : data_(value) {}
    JsonValue(int value) : data_(int64_t{value}) {}
    JsonValue(unsigned value) : data_(uint64_t{value}) {}
    JsonValue(int64_t value) : data_(value) {}
    JsonValue(uint64_t value) : data_(value) {}
    JsonValue(double value) : data_(value) {}
    JsonValue(std::string value) : data_(std::move(value)) {}
    JsonValue(std::string_view value) : data_(std::string(value)) {}
    JsonValue(const char* value) : data_(std::string(value)) {}
    JsonValue(Array value) : data_(std::move(value)) {}

    static JsonValue object() {
        JsonValue value;
        value.data_ = Object{};
        return value;
    }
    static JsonValue array() { return JsonValue(Array{}); }

    // Sets (or replaces) a member; the value must be an object.
    JsonValue& set(std::string key, JsonValue value);
    // Appends an element; the value must be an array.
    JsonValue& push(JsonValue value);
    // The member with this key, or nullptr when absent or not an object.
    const JsonValue* find(std::string_view key) const;

    bool is_null() const { return data_.index() == 0; }
    bool is_object() const { return std::holds_alternative<Object>(data_); }
    bool is_array() const { return std::holds_alternative<Array>(data_); }
    const Object& members() const { return std::get<Object>(data_); }
    const Array& elements() const { return std::get<Array>(data_); }

    bool operator==(const JsonValue&) const = default;

private:
    friend void write_json(std::string& out, const JsonValue& value, int indent, int level);
    std::variant<std::nullptr_t, bool, int64_t, uint64_t, std::string, Array, Object, double> data_;
};

// Two-space pretty layout, no trailing line end.
std::string json_pretty(const JsonValue& value);
// One compact line.
std::string json_compact(const JsonValue& value);

}  // namespace zorv
