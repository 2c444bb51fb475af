// The fast path of parse_json_text: simdjson checks and indexes the whole
// document at once, and values are built from its tape. Anything it does
// not take as it is (a fault, a number beyond 64 bits, a value past the
// depth limit) goes back to the full reader, which words the message.
#include <limits>

#include <simdjson.h>

#include "builtins/json.hpp"
#include "builtins/json_read.hpp"
#include "lazy_libraries/json_library.hpp"

namespace zorv {
namespace {

class FastBuilder {
public:
    // The value of an element at a depth, or nothing past the limit.
    std::optional<Value> build(simdjson::dom::element element, size_t depth) {
        if (depth > kJsonMaxDepth) return std::nullopt;
        switch (element.type()) {
            case simdjson::dom::element_type::NULL_VALUE: return Value::null();
            case simdjson::dom::element_type::BOOL: return Value::from_bool(element.get_bool().value_unsafe());
            case simdjson::dom::element_type::INT64: return Value::from_int(element.get_int64().value_unsafe());
            case simdjson::dom::element_type::UINT64:
                return Value::from_float(static_cast<double>(element.get_uint64().value_unsafe()));
            case simdjson::dom::element_type::DOUBLE: return Value::from_float(element.get_double().value_unsafe());
            case simdjson::dom::element_type::STRING: return value_string_from_str(element.get_string().value_unsafe());
            case simdjson::dom::element_type::ARRAY: return build_array(element.get_array().value_unsafe(), depth);
            case simdjson::dom::element_type::OBJECT: return build_object(element.get_object().value_unsafe(), depth);
        }
        return std::nullopt;
    }

private:
    std::optional<Value> build_array(simdjson::dom::array array, size_t depth) {
        std::vector<Value> items;
        items.reserve(array.size());
        for (simdjson::dom::element item : array) {
            std::optional<Value> value = build(item, depth + 1);
            if (!value) return std::nullopt;
            items.push_back(std::move(*value));
        }
        return value_array(std::move(items));
    }

    std::optional<Value> build_object(simdjson::dom::object object, size_t depth) {
        std::vector<std::pair<StrRef, Value>> members;
        members.reserve(object.size());
        for (simdjson::dom::key_value_pair member : object) {
            std::optional<Value> value = build(member.value, depth + 1);
            if (!value) return std::nullopt;
            members.emplace_back(keys_.get(member.key), std::move(*value));
        }
        return json_object_value(members);
    }

    JsonKeyTexts keys_;
};

}  // namespace

std::optional<Value> simdjson_read_value(std::string_view text) {
    // One parser a thread, so its buffers are reused from call to call.
    thread_local simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) return std::nullopt;
    FastBuilder builder;
    return builder.build(root, 0);
}

namespace {

const JsonLibrary kJsonLibrary{simdjson_read_value, simdjson_read_doc_cache_entry};

}  // namespace

}  // namespace zorv

extern "C" const void* zorv_lazy_json() { return &zorv::kJsonLibrary; }
