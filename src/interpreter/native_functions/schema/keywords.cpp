// The 33 keys a schema dictionary may hold, and the one-pass read of a
// node that both checks its keys and finds each keyword's value.
#include "interpreter/native_functions/schema/dialect.hpp"

namespace zorv {
namespace {

// In the order of SchemaKeyword.
constexpr std::array<std::string_view, kSchemaKeywordCount> kKeywordNames{
    "$comment", "$defs", "$id", "$ref", "$schema", "additionalProperties", "allOf", "anyOf", "const",
    "default", "definitions", "description", "deprecated", "enum", "examples", "exclusiveMaximum",
    "exclusiveMinimum", "format", "items", "maximum", "maxItems", "maxLength", "minimum", "minItems",
    "minLength", "oneOf", "pattern", "properties", "required", "readOnly", "title", "type", "writeOnly",
};

}  // namespace

// The position in kKeywordNames is cast straight to the enum, so both lists must change together:
// "const" is found at 8, the value of SchemaKeyword::Const. Case matters.
std::optional<SchemaKeyword> schema_keyword(std::string_view key) {
    for (size_t i = 0; i < kKeywordNames.size(); ++i) {
        if (kKeywordNames[i].size() == key.size() && kKeywordNames[i] == key) return static_cast<SchemaKeyword>(i);
    }
    return std::nullopt;
}

std::string_view schema_keyword_name(SchemaKeyword keyword) { return kKeywordNames[static_cast<size_t>(keyword)]; }

SchemaResult<SchemaNode> read_schema_node(const Value& schema) {
    if (!is_schema_dictionary(schema)) return fail(SchemaError("requires schema to be a dictionary"));
    SchemaNode node;
    // The callback can only answer whether to go on, so the message leaves it through this
    // variable; the walk stops at the first unknown key.
    std::optional<SchemaError> error;
    each_schema_entry(schema, [&](std::string_view key, const Value& value) {
        std::optional<SchemaKeyword> keyword = schema_keyword(key);
        if (!keyword) {
            error = "unsupported schema keyword '" + std::string(key) + "'";
            return false;
        }
        // Taken by reference so that the assignment lands in the node. A slot still null means the
        // keyword hasn't been seen; the pointer stored refers into the schema, not to a copy.
        const Value*& slot = node.slots[static_cast<size_t>(*keyword)];
        if (!slot) slot = &value;
        return true;
    });
    if (error) return fail(std::move(*error));
    return node;
}

}  // namespace zorv
