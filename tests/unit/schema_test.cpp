// json_schema_validate on what scripts cannot build the same way on both
// runtimes: the compact dictionary kinds and fixed-shape dictionaries as
// schemas and values, and the family's own argument check.
#include <gtest/gtest.h>

#include "interpreter/mod.hpp"
#include "interpreter/native_functions/mod.hpp"
#include "interpreter/native_functions/schema/schema.hpp"
#include "interpreter/value_display.hpp"

namespace zorv {
namespace {

// Builds schemas and values directly as runtime objects, runs the native on them and compares one
// string for each outcome. The small builders make the different dictionary kinds, and validate()
// folds a declined call, an error value and a normal result into text. A schema that cannot be
// used yields an error, while a value that does not match yields a result with valid set to false.
// The tests use this to show that the kinds behave alike once their integer keys are read as
// decimal text.
Value str(const char* text) { return value_string_from_str(text); }

Value dict(std::vector<std::pair<const char*, Value>> entries) {
    DictMap map;
    for (auto& [key, value] : entries) dict_insert(map, key, std::move(value));
    return Value::new_dict(std::move(map));
}

// The keys stay integers here, and a repeated key keeps its last value.
Value int_dict(std::vector<std::pair<int64_t, Value>> entries) {
    IntDictMap map;
    for (auto& [key, value] : entries) map.insert_or_assign(key, std::move(value));
    return value_int_dict(std::move(map));
}

// Keys and values are separate lists matched by position. They may differ in length and keys may
// repeat, and the tests below use both.
Value fixed(std::vector<const char*> keys, std::vector<Value> values) {
    std::vector<StrRef> shape;
    for (const char* key : keys) shape.push_back(make_text(key));
    return value_fixed_dict(std::move(values), Ref<KeyListObject>::make(std::move(shape)));
}

// The result as a script would print it, or the error text.
std::string validate(Value value, Value schema) {
    CapabilityFlags capabilities = CapabilityFlags::all_granted();
    CapturedOutputHandle output = std::make_shared<CapturedOutput>();
    NativeContext context{capabilities, output};
    std::vector<Value> args{std::move(value), std::move(schema)};
    // An empty outcome means that the family does not claim the name; a failure of the native
    // itself comes back as a value tagged Error.
    NativeOutcome outcome = call_schema_native(context, "json_schema_validate", args);
    if (!outcome) return "declined";
    if (outcome->is(ValueTag::Error)) return "error: " + outcome->text();
    auto text = value_to_display_string(*outcome);
    return text ? text.value() : "(display failed)";
}

// This is display text, not JSON: keys are quoted, but string values inside the result are not.
const std::string kValid = "{\"errors\": [], \"valid\": true}";

TEST(SchemaNative, ChecksItsOwnArgumentsAndClaimsOneName) {
    CapabilityFlags capabilities = CapabilityFlags::all_granted();
    CapturedOutputHandle output = std::make_shared<CapturedOutput>();
    NativeContext context{capabilities, output};
    std::vector<Value> one{Value::from_int(1)};
    NativeOutcome outcome = call_schema_native(context, "json_schema_validate", one);
    ASSERT_TRUE(outcome && outcome->is(ValueTag::Error));
    EXPECT_EQ(outcome->text(), "json_schema_validate() expects 2 arguments (value, schema), got 1");
    // A foreign name is declined, not reported as an error, even though the argument count is
    // wrong here too.
    EXPECT_FALSE(call_schema_native(context, "json_validate", one).has_value());
}

TEST(SchemaNative, CompactDictionaryKindsAsSchemas) {
    struct Case {
        const char* label;
        Value schema;
        std::string expected;
    };
    std::vector<Case> cases;
    // An empty dictionary of integer slots passes as a schema without keywords, which accepts the
    // value 3. Once it holds an integer it no longer counts as a dictionary.
    cases.push_back({"empty int slots", value_dense_int_dict_int({}), kValid});
    cases.push_back({"empty full int slots", value_dense_int_dict_int_full({}), kValid});
    cases.push_back({"int slots", value_dense_int_dict_int({std::optional<int64_t>(1)}),
                     "error: json_schema_validate() requires schema to be a dictionary"});
    cases.push_back({"full int slots", value_dense_int_dict_int_full({1}),
                     "error: json_schema_validate() requires schema to be a dictionary"});
    // Integer keys are read as keywords in decimal, so -1 is reported as '-1'. The dense kind
    // below has no stored keys and uses the position, which makes its first entry '0'.
    cases.push_back({"int keys", int_dict({{-1, dict({})}}),
                     "error: json_schema_validate() unsupported schema keyword '-1'"});
    cases.push_back({"dense values", value_dense_int_dict({dict({})}),
                     "error: json_schema_validate() unsupported schema keyword '0'"});
    // The first of two equal shape keys is the one looked up.
    cases.push_back({"fixed shape", fixed({"type", "type", "minimum"}, {str("integer"), str("string")}), kValid});
    // The value 3 satisfies the type, so the error comes from the unsupported keyword alone.
    cases.push_back({"fixed shape fails", fixed({"type", "not"}, {str("integer"), dict({})}),
                     "error: json_schema_validate() unsupported schema keyword 'not'"});
    for (Case& c : cases) EXPECT_EQ(validate(Value::from_int(3), std::move(c.schema)), c.expected) << c.label;
}

TEST(SchemaNative, ReferencesIntoIntegerKeyedDictionaries) {
    Value ints = int_dict({{7, dict({{"type", str("string")}})}});
    Value dense = value_dense_int_dict({dict({{"type", str("null")}})});
    auto with_ref = [](const Value& defs, const char* ref) { return dict({{"$defs", defs}, {"$ref", str(ref)}}); };
    // The reference reaches key 7 and finds a string schema. The path is empty because the
    // mismatch is at the top of the value.
    EXPECT_EQ(validate(Value::from_int(1), with_ref(ints, "#/$defs/7")),
              "{\"errors\": [{\"keyword\": type, \"message\": expected type string, \"path\": }], \"valid\": false}");
    EXPECT_EQ(validate(Value::null(), with_ref(dense, "#/$defs/0")), kValid);
    // Only the canonical decimal text matches an integer key, so "07" does not find 7.
    EXPECT_EQ(validate(Value::null(), with_ref(ints, "#/$defs/07")),
              "error: json_schema_validate() could not resolve local $ref '#/$defs/07'");
    // The dense dictionary has one entry, at position 0, so position 1 does not exist.
    EXPECT_EQ(validate(Value::null(), with_ref(dense, "#/$defs/1")),
              "error: json_schema_validate() could not resolve local $ref '#/$defs/1'");
}

TEST(SchemaNative, IntegerKeyedAndFixedValuesAreObjects) {
    // Property "0" must equal 4.0 and nothing beyond it is allowed, so a value holding the integer
    // 4 at key 0 passes each check except the missing "1". This shows at once that integer keys
    // match property names and that 4 equals 4.0.
    Value schema = dict({{"type", str("object")},
                         {"required", value_array({str("0"), str("1")})},
                         {"additionalProperties", Value::from_bool(false)},
                         {"properties", dict({{"0", dict({{"const", Value::from_float(4.0)}})}})}});
    const std::string missing_one =
        "{\"errors\": [{\"keyword\": required, \"message\": required property '1' is missing, \"path\": /1}], "
        "\"valid\": false}";
    EXPECT_EQ(validate(value_dense_int_dict_int({std::optional<int64_t>(4)}), schema), missing_one);
    EXPECT_EQ(validate(value_dense_int_dict_int_full({4}), schema), missing_one);
    EXPECT_EQ(validate(value_dense_int_dict_int({}), dict({{"type", str("object")}})), kValid);
    // A shape key without a value is no entry.
    EXPECT_EQ(validate(fixed({"0", "1"}, {Value::from_int(4)}), schema), missing_one);
    // Equality sees the same entries whatever the kind.
    Value same = dict({{"const", dict({{"0", Value::from_int(4)}, {"1", Value::from_int(5)}})}});
    // Positions 0 and 1 holding 4 and 5 equal the text-keyed dictionary {"0": 4, "1": 5}.
    EXPECT_EQ(validate(value_dense_int_dict_int_full({4, 5}), same), kValid);
    // Neither the order of the shape keys nor the float 5.0 in place of 5 breaks equality.
    EXPECT_EQ(validate(fixed({"1", "0"}, {Value::from_float(5.0), Value::from_int(4)}), same), kValid);
}

}  // namespace
}  // namespace zorv
