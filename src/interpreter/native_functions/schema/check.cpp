// The schema check: the whole schema is walked once before any value is
// looked at, so a broken schema fails the same way whatever the value.
#include "interpreter/native_functions/schema/dialect.hpp"

namespace zorv {
namespace {

using K = SchemaKeyword;

// Gives the shared wording of type errors, for example "requires 'minimum' to be a finite number".
std::string requires_text(std::string_view keyword, std::string_view what) {
    return "requires '" + std::string(keyword) + "' to be " + std::string(what);
}

// Accepts references inside the same schema document, which is why the root is passed along. It
// does not walk into the target: a schema that refers to itself would otherwise be followed until
// the depth limit refused it.
SchemaStatus check_ref(const Value& value, const Value& root) {
    if (!value.is(ValueTag::Str)) return fail(SchemaError("requires '$ref' to be a string"));
    const std::string& text = value.text();
    // An empty reference is refused here too, with the same message as a remote one.
    if (text.empty() || text[0] != '#') return fail("unsupported remote $ref '" + text + "'");
    const Value* target = resolve_local_ref(root, text);
    if (!target) return fail("could not resolve local $ref '" + text + "'");
    // The target itself is checked when validation reaches it.
    if (!is_schema_dictionary(*target)) return fail(SchemaError("requires schema to be a dictionary"));
    return Unit{};
}

SchemaStatus check_schema_map(const Value& value, std::string_view keyword, const Value& root, uint64_t depth,
                              SchemaValidationContext& context) {
    if (!is_schema_dictionary(value)) return fail(requires_text(keyword, "a dictionary"));
    SchemaStatus status = Unit{};
    // Returning false ends the walk at the first broken entry. If it went on, the next entry would
    // overwrite the status and the error would be lost.
    each_schema_entry(value, [&](std::string_view, const Value& schema) {
        status = precheck_schema(schema, root, depth + 1, context);
        return status.ok();
    });
    return status;
}

SchemaStatus check_schema_list(const Value& value, std::string_view keyword, const Value& root, uint64_t depth,
                               SchemaValidationContext& context) {
    SchemaResult<const std::vector<Value>*> schemas = schema_schema_list(value, keyword);
    if (!schemas) return fail(std::move(schemas).error());
    // The result holds a pointer to the list, hence the double dereference; the schemas are read
    // in place and the first failure ends the check.
    for (const Value& schema : **schemas) {
        if (SchemaStatus status = precheck_schema(schema, root, depth + 1, context); !status) return status;
    }
    return Unit{};
}

// An empty array and repeated names both pass, since just the types are checked.
SchemaStatus check_required(const Value& value) {
    if (!value.is(ValueTag::Array)) return fail(SchemaError("requires 'required' to be an array of strings"));
    for (const Value& name : value.items()) {
        if (!name.is(ValueTag::Str)) return fail(SchemaError("requires 'required' to be a string"));
    }
    return Unit{};
}

// Parsed types, counts and patterns are dropped again; here they serve to find errors. Keywords
// that contain schemas lead back to precheck_schema with the depth raised by one, and the
// remaining ones are checked in place.
SchemaStatus check_keyword(K keyword, const Value& value, const Value& root, uint64_t depth,
                           SchemaValidationContext& context) {
    std::string_view name = schema_keyword_name(keyword);
    switch (keyword) {
        case K::Type: {
            SchemaResult<uint8_t> types = parse_schema_type_list(value);
            if (!types) return fail(std::move(types).error());
            return Unit{};
        }
        case K::Enum:
            if (!value.is(ValueTag::Array)) return fail(SchemaError("requires 'enum' to be an array"));
            return Unit{};
        case K::Ref: return check_ref(value, root);
        case K::Defs:
        case K::Definitions:
        case K::Properties: return check_schema_map(value, name, root, depth, context);
        case K::Items:
            // Tested before the recursion so that the message names the keyword.
            if (!is_schema_dictionary(value)) return fail(SchemaError("requires 'items' to be a dictionary schema"));
            return precheck_schema(value, root, depth + 1, context);
        case K::AllOf:
        case K::AnyOf:
        case K::OneOf: return check_schema_list(value, name, root, depth, context);
        case K::Minimum:
        case K::Maximum:
        case K::ExclusiveMinimum:
        case K::ExclusiveMaximum:
            if (!is_finite_number(value)) return fail(requires_text(name, "a finite number"));
            return Unit{};
        case K::Pattern: {
            SchemaResult<CompiledRegex> pattern = compile_schema_pattern(value, context);
            if (!pattern) return fail(std::move(pattern).error());
            return Unit{};
        }
        case K::MinItems:
        case K::MaxItems:
        case K::MinLength:
        case K::MaxLength: {
            SchemaResult<uint64_t> count = read_schema_count(value, name);
            if (!count) return fail(std::move(count).error());
            return Unit{};
        }
        case K::Required: return check_required(value);
        case K::AdditionalProperties:
            // A boolean contains no schema to walk, so both true and false are complete here.
            if (value.is(ValueTag::Bool)) return Unit{};
            if (!is_schema_dictionary(value)) {
                return fail(SchemaError("requires 'additionalProperties' to be boolean or a dictionary schema"));
            }
            return precheck_schema(value, root, depth + 1, context);
        // Keywords without a case above put no demand on their value at this stage.
        default: return Unit{};
    }
}

}  // namespace

// Calls itself through check_keyword for nested schemas. Starting at depth 0, a property's schema
// is at depth 1 and its items schema at depth 2; the dictionary that holds the properties adds no
// level.
SchemaStatus precheck_schema(const Value& schema, const Value& root, uint64_t depth,
                             SchemaValidationContext& context) {
    // Depth 64 is still accepted and 65 is refused, which bounds the recursion on the call stack.
    if (depth > kSchemaMaxDepth) return fail(SchemaError("exceeded schema recursion depth limit (64)"));
    // The counter lives in the context, so it adds up over sibling branches and bounds wide
    // schemas that the depth limit lets through. Exactly 100000 nodes pass.
    if (++context.schema_nodes > kSchemaMaxNodes) return fail(SchemaError("exceeded schema node limit (100000)"));
    // Every key is checked before any keyword's value.
    SchemaResult<SchemaNode> node = read_schema_node(schema);
    if (!node) return fail(std::move(node).error());
    SchemaStatus status = Unit{};
    each_schema_entry(schema, [&](std::string_view key, const Value& value) {
        // The dereference relies on read_schema_node having refused unknown keys, so that call
        // must stay ahead of this loop.
        status = check_keyword(*schema_keyword(key), value, root, depth, context);
        return status.ok();
    });
    return status;
}

}  // namespace zorv
