// What the check and the validation both require of keyword values:
// counts, finite numbers, type lists and schema lists.
#include <cmath>
#include <limits>

#include "interpreter/native_functions/schema/dialect.hpp"

namespace zorv {
namespace {

// The position gives the bit: null 1, boolean 2, integer 4, number 8, string 16, array 32, object
// 64. schema_type_matches tests these numbers directly, so a change of order must be made there
// too.
constexpr std::array<std::string_view, 7> kTypeNames{"null", "boolean", "integer", "number", "string", "array", "object"};

std::optional<uint8_t> type_bit(std::string_view name) {
    for (size_t i = 0; i < kTypeNames.size(); ++i) {
        if (kTypeNames[i] == name) return static_cast<uint8_t>(1u << i);
    }
    return std::nullopt;
}

std::string quoted(std::string_view before, std::string_view keyword, std::string_view after) {
    std::string out(before);
    out += '\'';
    out += keyword;
    out += '\'';
    out += after;
    return out;
}

}  // namespace

bool is_finite_number(const Value& value) {
    return value.is(ValueTag::Int) || (value.is(ValueTag::Float) && std::isfinite(value.as_float()));
}

SchemaResult<uint64_t> read_schema_count(const Value& value, std::string_view keyword) {
    if (value.is(ValueTag::Int)) {
        // A negative Int fails here.
        if (value.as_int() >= 0) return static_cast<uint64_t>(value.as_int());
        return fail(quoted("requires ", keyword, " to be a non-negative integer"));
    }
    if (value.is(ValueTag::Float) && std::isfinite(value.as_float())) {
        double f = value.as_float();
        // 2.5 and -1.0 fail, while -0.0 passes and reads as 0.
        if (f < 0 || std::trunc(f) != f) return fail(quoted("requires ", keyword, " to be a non-negative integer"));
        // 2^64 and above saturate.
        if (f >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
        // The value is whole and lies from 0 to below 2^64 by now, so the cast is exact and
        // defined.
        return static_cast<uint64_t>(f);
    }
    return fail(quoted("requires ", keyword, " to be a finite number"));
}

SchemaResult<uint8_t> parse_schema_type_list(const Value& value) {
    // Reads the name as text without a check, so both uses below first make sure it is a string.
    auto bit_of = [](const Value& name) -> SchemaResult<uint8_t> {
        std::optional<uint8_t> bit = type_bit(name.text());
        if (!bit) return fail("unsupported type '" + name.text() + "'");
        return *bit;
    };
    if (value.is(ValueTag::Str)) return bit_of(value);
    if (!value.is(ValueTag::Array)) return fail(SchemaError("requires 'type' to be a string or array of strings"));
    const auto& names = value.items();
    // All entries are checked to be strings before any name is looked up, so ["foo", 1] fails for
    // the 1, not for the unknown name.
    for (const Value& name : names) {
        if (!name.is(ValueTag::Str)) return fail(SchemaError("requires 'type' to be a string"));
    }
    if (names.empty()) return fail(SchemaError("requires 'type' to be non-empty"));
    uint8_t bits = 0;
    for (const Value& name : names) {
        SchemaResult<uint8_t> bit = bit_of(name);
        if (!bit) return bit;
        // A repeated name sets the same bit again and changes nothing; ["string", "null"] gives 16
        // | 1 = 17.
        bits |= *bit;
    }
    return bits;
}

// Expects a value that parse_schema_type_list has accepted: anything but a string is read as an
// array of strings without a check.
SchemaResult<std::string> schema_type_message(const Value& value) {
    constexpr std::string_view kLead = "expected type ";
    constexpr std::string_view kJoin = " or ";
    const Value* single = value.is(ValueTag::Str) ? &value : nullptr;
    std::span<const Value> names = single ? std::span<const Value>(single, 1) : std::span<const Value>(value.items());
    // The exact length is added up first so that the text is allocated once: for ["string",
    // "null"] it is 14 + 6 + (4 + 4) = 28.
    size_t size = kLead.size();
    for (size_t i = 0; i < names.size(); ++i) {
        size_t add = names[i].text().size() + (i ? kJoin.size() : 0);
        if (__builtin_add_overflow(size, add, &size)) return fail(SchemaError("exceeded diagnostic byte limit"));
    }
    std::string out;
    out.reserve(size);
    out += kLead;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += kJoin;
        out += names[i].text();
    }
    return out;
}

// Expects the view from schema_value_view: an integer-keyed dictionary passed directly would fall
// to the default and match nothing, not even "object".
bool schema_type_matches(const Value& value, uint8_t types) {
    switch (value.tag()) {
        case ValueTag::Null: return types & 1;
        case ValueTag::Bool: return types & 2;
        // An Int satisfies both "integer" and "number".
        case ValueTag::Int: return types & (4 | 8);
        case ValueTag::Float: {
            double f = value.as_float();
            // Infinity and NaN match no type, so any type keyword reports them.
            if (!std::isfinite(f)) return false;
            // 3.0 satisfies "integer" as well as "number"; 3.5 only "number".
            return (types & 8) || ((types & 4) && std::trunc(f) == f);
        }
        case ValueTag::Str: return types & 16;
        case ValueTag::Array: return types & 32;
        case ValueTag::Dict:
        case ValueTag::FixedDict: return types & 64;
        default: return false;
    }
}

SchemaResult<const std::vector<Value>*> schema_schema_list(const Value& value, std::string_view keyword) {
    if (!value.is(ValueTag::Array)) return fail(quoted("requires ", keyword, " to be an array of schemas"));
    const auto& schemas = value.items();
    // An empty list is a broken schema and fails the call, so the combinators always have at least
    // one schema to try.
    if (schemas.empty()) return fail(quoted("requires ", keyword, " to be a non-empty array"));
    for (const Value& schema : schemas) {
        // Only the kind of each entry is checked here; its keys are read when read_schema_node
        // reaches it.
        if (!is_schema_dictionary(schema)) return fail(quoted("requires ", keyword, " entries to be dictionary schemas"));
    }
    // The pointer refers to the list inside the schema value and holds no copy.
    return &schemas;
}

}  // namespace zorv
