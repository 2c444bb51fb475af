// Validation of a value against a checked schema. Each node applies its
// keyword groups in one fixed order, whatever the order of its keys; a
// finding adds a diagnostic and the walk goes on, a hard failure ends the
// call.
#include <algorithm>

#include "interpreter/native_functions/schema/dialect.hpp"

namespace zorv {
namespace {

using K = SchemaKeyword;

SchemaError requires_text(std::string_view keyword, std::string_view what) {
    return "requires '" + std::string(keyword) + "' to be " + std::string(what);
}

// One node's step: the value (already in its validation view), the node's
// keywords and where findings go.
struct Step {
    // The value and node refer to locals of the validate_against_schema call that built the step,
    // so a step must not outlive that call.
    const Value& value;
    const SchemaNode& node;
    const Value& root;
    std::string& path;
    uint64_t depth;
    SchemaValidationContext& context;
    DiagnosticSink& sink;

    SchemaStatus report(std::string_view keyword, std::string message) {
        return push_diagnostic(context, sink, path, keyword, std::move(message));
    }
    // The value validated against another schema at the same path.
    SchemaStatus again(const Value& schema, DiagnosticSink& into) {
        // The sink is a parameter because anyOf and oneOf must keep trial findings out of
        // step.sink. The path stays the same, but depth grows, so chains of references and
        // combinators also run into the depth limit.
        return validate_against_schema(value, schema, root, path, depth + 1, context, into);
    }
    // A child validated with the path extended by its segment.
    SchemaStatus child(const Value& item, std::string_view segment, const Value& schema) {
        // One string serves the whole walk. Cutting it back to the remembered length undoes the
        // append on success and failure alike: "/a" becomes "/a/0" for the child, then "/a" again.
        size_t length = path.size();
        json_pointer_append(path, segment);
        SchemaStatus status = validate_against_schema(item, schema, root, path, depth + 1, context, sink);
        path.resize(length);
        return status;
    }
    // A finding at a child's path.
    SchemaStatus report_at(std::string_view segment, std::string_view keyword, std::string message) {
        // The same append and cut as in child, but nothing is validated, so it also works for a
        // property that doesn't exist.
        size_t length = path.size();
        json_pointer_append(path, segment);
        SchemaStatus status = push_diagnostic(context, sink, path, keyword, std::move(message));
        path.resize(length);
        return status;
    }
};

SchemaStatus apply_ref(Step& step, const Value& ref) {
    if (!ref.is(ValueTag::Str)) return fail(SchemaError("requires '$ref' to be a string"));
    const std::string& text = ref.text();
    if (text.empty() || text[0] != '#') return fail("unsupported remote $ref '" + text + "'");
    auto& stack = step.context.ref_stack;
    // The stack holds the references being followed right now, compared by their text. An entry
    // stays until the target is fully validated, children included, so meeting the same text
    // anywhere below it counts as a cycle. Using one reference twice side by side is fine, since
    // the first has been popped.
    if (std::find(stack.begin(), stack.end(), std::string_view(text)) != stack.end()) {
        return fail("detected cyclic $ref '" + text + "'");
    }
    // Looked up from the root of the schema, not from the node that holds the reference.
    const Value* target = resolve_local_ref(step.root, text);
    if (!target) return fail("could not resolve local $ref '" + text + "'");
    stack.push_back(text);
    SchemaStatus status = step.again(*target, step.sink);
    // Popped before the status is returned, so the stack stays balanced when the target fails too.
    stack.pop_back();
    return status;
}

// A mismatch is a finding, not a stop: the node's other keywords still run, chosen by the kind the
// value really has.
SchemaStatus apply_type(Step& step, const Value& type) {
    SchemaResult<uint8_t> types = parse_schema_type_list(type);
    if (!types) return fail(std::move(types).error());
    if (schema_type_matches(step.value, *types)) return Unit{};
    SchemaResult<std::string> message = schema_type_message(type);
    if (!message) return fail(std::move(message).error());
    return step.report("type", std::move(message).value());
}

SchemaStatus apply_enum(Step& step, const Value& cases) {
    if (!cases.is(ValueTag::Array)) return fail(SchemaError("requires 'enum' to be an array"));
    for (const Value& candidate : cases.items()) {
        // Each comparison spends steps of the same budget as the walk, so a long enum tried on
        // many values can exhaust it. Running out fails the call and is not taken as "not equal".
        SchemaResult<bool> equal = schema_values_equal(step.value, candidate, step.context);
        if (!equal) return fail(std::move(equal).error());
        // The first equal case ends the search. An empty enum reaches the report for every value.
        if (*equal) return Unit{};
    }
    return step.report("enum", "value is not one of the allowed enum cases");
}

SchemaStatus apply_const(Step& step, const Value& expected) {
    SchemaResult<bool> equal = schema_values_equal(step.value, expected, step.context);
    if (!equal) return fail(std::move(equal).error());
    if (*equal) return Unit{};
    return step.report("const", "value does not match const");
}

SchemaStatus apply_numbers(Step& step) {
    struct Bound {
        K keyword;
        int failing_sign;  // the comparison result that is a finding
        bool or_equal;     // equality is a finding too
        std::string_view message;
    };
    // Findings come in the order of this table, and one number can break several bounds and get a
    // finding for each.
    static constexpr Bound kBounds[] = {
        {K::Minimum, -1, false, "number is less than "},
        {K::Maximum, 1, false, "number is greater than "},
        {K::ExclusiveMinimum, -1, true, "number is not greater than "},
        {K::ExclusiveMaximum, 1, true, "number is not less than "},
    };
    for (const Bound& bound : kBounds) {
        const Value* limit = step.node[bound.keyword];
        if (!limit) continue;
        std::string_view name = schema_keyword_name(bound.keyword);
        // Checked before the comparison because compare_schema_numbers reads whatever isn't an Int
        // as a float. The value itself was found to be a finite number by the caller.
        if (!is_finite_number(*limit)) return fail(requires_text(name, "a finite number"));
        int order = compare_schema_numbers(step.value, *limit);
        // With minimum 5, the value 3 compares as -1 and is reported, and 5 compares as 0 and
        // passes. With exclusiveMinimum 5, the 0 is a finding through or_equal.
        if (order != bound.failing_sign && !(bound.or_equal && order == 0)) continue;
        if (SchemaStatus s = step.report(name, std::string(bound.message) + schema_number_text(*limit)); !s) return s;
    }
    return Unit{};
}

SchemaStatus apply_strings(Step& step) {
    const Value* min_length = step.node[K::MinLength];
    const Value* max_length = step.node[K::MaxLength];
    const Value* pattern = step.node[K::Pattern];
    // Leaves before the characters are counted when no keyword needs the count.
    if (!min_length && !max_length && !pattern) return Unit{};
    // Reads the string payload directly, so this function may run only for a Str.
    uint64_t length = step.value.payload<StrObject>().char_count();
    if (min_length) {
        SchemaResult<uint64_t> bound = read_schema_count(*min_length, "minLength");
        if (!bound) return fail(std::move(bound).error());
        // The bounds are inclusive: minLength 3 accepts a string of length 3.
        if (length < *bound) {
            if (SchemaStatus s = step.report("minLength", "string length is less than " + std::to_string(*bound)); !s) return s;
        }
    }
    if (max_length) {
        SchemaResult<uint64_t> bound = read_schema_count(*max_length, "maxLength");
        if (!bound) return fail(std::move(bound).error());
        if (length > *bound) {
            if (SchemaStatus s = step.report("maxLength", "string length is greater than " + std::to_string(*bound)); !s) return s;
        }
    }
    if (pattern) {
        // A pattern that doesn't compile is a broken schema and fails the call; only a string that
        // doesn't match is a finding. The pattern is tried even after a length finding.
        SchemaResult<CompiledRegex> compiled = compile_schema_pattern(*pattern, step.context);
        if (!compiled) return fail(std::move(compiled).error());
        if (!schema_pattern_matches(*compiled, step.value.text())) return step.report("pattern", "string does not match pattern");
    }
    return Unit{};
}

SchemaStatus apply_arrays(Step& step) {
    const auto& items = step.value.items();
    // A hard failure rather than a finding, and it applies even if the node has no array keyword.
    // Exactly 100000 items pass.
    if (items.size() > kSchemaMaxArrayItems) return fail(SchemaError("array exceeds item limit (100000)"));
    if (const Value* min_items = step.node[K::MinItems]) {
        SchemaResult<uint64_t> bound = read_schema_count(*min_items, "minItems");
        if (!bound) return fail(std::move(bound).error());
        // With minItems 2, one item is reported and two pass. The walk then goes on to the items,
        // so both kinds of finding can appear.
        if (items.size() < *bound) {
            if (SchemaStatus s = step.report("minItems", "array has fewer than " + std::to_string(*bound) + " items"); !s) return s;
        }
    }
    if (const Value* max_items = step.node[K::MaxItems]) {
        SchemaResult<uint64_t> bound = read_schema_count(*max_items, "maxItems");
        if (!bound) return fail(std::move(bound).error());
        if (items.size() > *bound) {
            if (SchemaStatus s = step.report("maxItems", "array has more than " + std::to_string(*bound) + " items"); !s) return s;
        }
    }
    const Value* schema = step.node[K::Items];
    if (!schema) return Unit{};
    // Checked before the loop, so a broken schema fails the call even for an empty array.
    if (!is_schema_dictionary(*schema)) return fail(SchemaError("requires 'items' to be a dictionary schema"));
    for (size_t i = 0; i < items.size(); ++i) {
        // The index is the path segment, so the second item of a root array is reported at "/1".
        // Only a hard failure leaves the loop; findings leave the status good.
        if (SchemaStatus s = step.child(items[i], std::to_string(i), *schema); !s) return s;
    }
    return Unit{};
}

SchemaStatus apply_required(Step& step, const Value& required) {
    if (!required.is(ValueTag::Array)) return fail(SchemaError("requires 'required' to be an array of strings"));
    for (const Value& name : required.items()) {
        if (!name.is(ValueTag::Str)) return fail(SchemaError("requires 'required' to be a string"));
        // Only presence counts: a property that holds null is found and passes.
        if (schema_dict_get(step.value, name.text())) continue;
        std::string message = "required property '" + name.text() + "' is missing";
        // The finding carries the path the property would have, such as "/name", not that of the
        // object. A name listed twice is reported twice.
        if (SchemaStatus s = step.report_at(name.text(), "required", std::move(message)); !s) return s;
    }
    return Unit{};
}

SchemaStatus apply_properties(Step& step, const Value& properties) {
    if (!is_schema_dictionary(properties)) return fail(SchemaError("requires 'properties' to be a dictionary"));
    // The callback can only stop the walk, so a hard failure travels out in this variable.
    SchemaStatus status = Unit{};
    each_schema_entry(properties, [&](std::string_view name, const Value& schema) {
        // Tested before the property is looked up, so a broken property schema fails the call even
        // if the value lacks that property. A missing property with a good schema is passed over;
        // reporting it is up to required.
        if (!is_schema_dictionary(schema)) {
            status = fail("requires schema for property '" + std::string(name) + "' to be a dictionary");
        } else if (const Value* property = schema_dict_get(step.value, name)) {
            status = step.child(*property, name, schema);
        }
        return status.ok();
    });
    return status;
}

SchemaStatus apply_additional(Step& step, const Value& additional) {
    if (additional.is(ValueTag::Bool) && additional.as_bool()) return Unit{};
    // True has already returned, so a Bool at this point means false: no extra property is
    // allowed.
    bool forbidden = additional.is(ValueTag::Bool);
    if (!forbidden && !is_schema_dictionary(additional)) {
        return fail(SchemaError("requires 'additionalProperties' to be boolean or a dictionary schema"));
    }
    const Value* properties = step.node[K::Properties];
    SchemaStatus status = Unit{};
    each_schema_entry(step.value, [&](std::string_view key, const Value& property) {
        // A key named in properties has been validated there. With no properties keyword every key
        // counts as additional. For {"a": 1, "b": 2} with only "a" named and false given, the one
        // finding is at "/b".
        if (properties && schema_dict_get(*properties, key)) return true;
        if (forbidden) {
            status = step.report_at(key, "additionalProperties", "additional property '" + std::string(key) + "' is not allowed");
        } else {
            status = step.child(property, key, additional);
        }
        return status.ok();
    });
    return status;
}

// Properties runs before additionalProperties, so by the time the latter looks up names in it, it
// is known to be a dictionary.
SchemaStatus apply_objects(Step& step) {
    if (const Value* required = step.node[K::Required]) {
        if (SchemaStatus s = apply_required(step, *required); !s) return s;
    }
    if (const Value* properties = step.node[K::Properties]) {
        if (SchemaStatus s = apply_properties(step, *properties); !s) return s;
    }
    if (const Value* additional = step.node[K::AdditionalProperties]) return apply_additional(step, *additional);
    return Unit{};
}

// How many sub-schemas the value matches; their findings are counted, then dropped.
SchemaResult<size_t> count_matches(Step& step, const std::vector<Value>& schemas) {
    size_t matches = 0;
    for (const Value& schema : schemas) {
        // A new sink for each schema starts its count at 0, so a finding from one can't spoil the
        // match of the next. All schemas are tried, even for anyOf after a match, and each spends
        // steps and diagnostics of the call's budget.
        DiagnosticSink discarded;
        if (SchemaStatus s = step.again(schema, discarded); !s) return fail(std::move(s).error());
        if (discarded.produced == 0) ++matches;
    }
    return matches;
}

SchemaStatus apply_combinators(Step& step) {
    if (const Value* all_of = step.node[K::AllOf]) {
        SchemaResult<const std::vector<Value>*> schemas = schema_schema_list(*all_of, "allOf");
        if (!schemas) return fail(std::move(schemas).error());
        for (const Value& schema : **schemas) {
            // Uses the step's own sink, so findings appear under the keyword that made them and
            // there is none for allOf itself. Every schema is applied, even after one has
            // findings.
            if (SchemaStatus s = step.again(schema, step.sink); !s) return s;
        }
    }
    if (const Value* any_of = step.node[K::AnyOf]) {
        SchemaResult<const std::vector<Value>*> schemas = schema_schema_list(*any_of, "anyOf");
        if (!schemas) return fail(std::move(schemas).error());
        SchemaResult<size_t> matches = count_matches(step, **schemas);
        if (!matches) return fail(std::move(matches).error());
        // Only this one finding reaches the step's sink; the reasons why each schema failed were
        // dropped in count_matches.
        if (*matches == 0) {
            if (SchemaStatus s = step.report("anyOf", "value does not match any allowed schema"); !s) return s;
        }
    }
    if (const Value* one_of = step.node[K::OneOf]) {
        SchemaResult<const std::vector<Value>*> schemas = schema_schema_list(*one_of, "oneOf");
        if (!schemas) return fail(std::move(schemas).error());
        SchemaResult<size_t> matches = count_matches(step, **schemas);
        if (!matches) return fail(std::move(matches).error());
        // None and several are both findings: 5 against [{"type": "integer"}, {"minimum": 3}]
        // gives "value matches 2 schemas; expected exactly one".
        if (*matches != 1) {
            return step.report("oneOf", "value matches " + std::to_string(*matches) + " schemas; expected exactly one");
        }
    }
    return Unit{};
}

}  // namespace

SchemaStatus validate_against_schema(const Value& value, const Value& schema, const Value& root, std::string& path,
                                     uint64_t depth, SchemaValidationContext& context, DiagnosticSink& sink) {
    // The first call passes 0, so depth 64 is still accepted and 65 fails.
    if (depth > kSchemaMaxDepth) return fail(SchemaError("exceeded schema recursion depth limit (64)"));
    // The counter is shared with schema_values_equal and is not reset between nodes or trial
    // schemas.
    if (++context.validation_nodes > kSchemaMaxSteps) return fail(SchemaError("exceeded validation node limit (100000)"));
    // Owns the converted dictionary, if there is one, so it must live as long as the step and the
    // children validated through it.
    std::optional<Value> holder;
    const Value& seen = schema_value_view(value, holder);
    // Nodes the check never reached (a $ref target inside an annotation) are checked here.
    SchemaResult<SchemaNode> node = read_schema_node(schema);
    if (!node) return fail(std::move(node).error());
    Step step{seen, *node, root, path, depth, context, sink};
    // A reference doesn't replace its neighbours: once the target has been applied, the node's
    // other keywords are applied as well.
    if (const Value* ref = step.node[K::Ref]) {
        if (SchemaStatus s = apply_ref(step, *ref); !s) return s;
    }
    if (const Value* type = step.node[K::Type]) {
        if (SchemaStatus s = apply_type(step, *type); !s) return s;
    }
    if (const Value* cases = step.node[K::Enum]) {
        if (SchemaStatus s = apply_enum(step, *cases); !s) return s;
    }
    if (const Value* expected = step.node[K::Const]) {
        if (SchemaStatus s = apply_const(step, *expected); !s) return s;
    }
    SchemaStatus status = Unit{};
    // Only the group for the value's own kind runs, so minimum says nothing about a string. Null,
    // booleans, infinity and NaN have no group and go straight to the combinators.
    if (is_finite_number(seen)) {
        status = apply_numbers(step);
    } else if (seen.is(ValueTag::Str)) {
        status = apply_strings(step);
    } else if (seen.is(ValueTag::Array)) {
        status = apply_arrays(step);
    } else if (seen.is(ValueTag::Dict) || seen.is(ValueTag::FixedDict)) {
        status = apply_objects(step);
    }
    // Findings leave the status good, so this returns only on a hard failure; a value with
    // findings still reaches the combinators.
    if (!status) return status;
    return apply_combinators(step);
}

}  // namespace zorv
