#pragma once
// The closed JSON Schema dialect of json_schema_validate: its 33 keywords,
// the limits of one call, the per-call context, and the steps that the
// schema check and the validation share. Schemas are ordinary script
// dictionaries; every failure is one plain message, which the native
// prefixes with its name.
#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "builtins/regex.hpp"
#include "interpreter/value.hpp"
#include "interpreter/value_ops.hpp"
#include "support/result.hpp"

namespace zorv {

inline constexpr uint64_t kSchemaMaxDepth = 64;
inline constexpr uint64_t kSchemaMaxNodes = 100000;
inline constexpr uint64_t kSchemaMaxSteps = 100000;
inline constexpr uint64_t kSchemaMaxDiagnostics = 10000;
inline constexpr uint64_t kSchemaMaxDiagnosticBytes = 4194304;
inline constexpr size_t kSchemaMaxArrayItems = 100000;
inline constexpr size_t kSchemaMaxPatternBytes = 1024;
inline constexpr size_t kSchemaPatternCacheSize = 32;

using SchemaError = std::string;
template <typename T>
using SchemaResult = Result<T, SchemaError>;
using SchemaStatus = Status<SchemaError>;

// ---- dictionaries (dictionaries.cpp) ----------------------------------

// Whether the schema side reads the value as a dictionary: the text- and
// integer-keyed kinds, and the raw-integer slot lists only when empty.
bool is_schema_dictionary(const Value& value);

// Calls fn(key text, value) for each entry in the dictionary's own order
// until fn answers false; nothing for a value that is no dictionary.
template <typename Fn>
void each_schema_entry(const Value& value, Fn&& fn) {
    char buf[24];
    auto decimal = [&buf](int64_t n) {
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
        return std::string_view(buf, static_cast<size_t>(end - buf));
    };
    switch (value.tag()) {
        case ValueTag::Dict:
            for (const auto& e : value.dict()) {
                if (!fn(std::string_view(e.key->text), e.value)) return;
            }
            return;
        case ValueTag::FixedDict: {
            const auto& fixed = value.payload<FixedDictObject>();
            for (size_t i = 0; i < fixed.entry_count(); ++i) {
                if (!fn(std::string_view(fixed.keys->keys[i]->text), fixed.values[i])) return;
            }
            return;
        }
        case ValueTag::IntDict:
            for (const auto& e : value.payload<IntDictObject>().map) {
                if (!fn(decimal(e.key), e.value)) return;
            }
            return;
        case ValueTag::DenseIntDict: {
            const auto& items = value.items();
            for (size_t i = 0; i < items.size(); ++i) {
                if (!fn(decimal(static_cast<int64_t>(i)), items[i])) return;
            }
            return;
        }
        default: return;
    }
}

// The value under a key of a dictionary, or null.
const Value* schema_dict_get(const Value& value, std::string_view key);
// Number of entries of a dictionary (0 for anything else).
size_t schema_entry_count(const Value& value);
// The index that a canonical decimal text names ("0", "17"; no sign, no
// leading zero).
std::optional<size_t> canonical_index(std::string_view text);

// ---- keywords (keywords.cpp) -------------------------------------------

enum class SchemaKeyword : uint8_t {
    Comment, Defs, Id, Ref, Schema, AdditionalProperties, AllOf, AnyOf, Const, Default, Definitions,
    Description, Deprecated, Enum, Examples, ExclusiveMaximum, ExclusiveMinimum, Format, Items, Maximum,
    MaxItems, MaxLength, Minimum, MinItems, MinLength, OneOf, Pattern, Properties, Required, ReadOnly,
    Title, Type, WriteOnly,
};
inline constexpr size_t kSchemaKeywordCount = 33;

std::optional<SchemaKeyword> schema_keyword(std::string_view key);
std::string_view schema_keyword_name(SchemaKeyword keyword);

// One schema node read once: the value of each keyword it holds (the
// first entry of a key wins), null for the others. The pointers stay good
// for the call, which never changes the schema.
struct SchemaNode {
    std::array<const Value*, kSchemaKeywordCount> slots{};
    const Value* operator[](SchemaKeyword keyword) const { return slots[static_cast<size_t>(keyword)]; }
};

// The node of a dictionary whose every key is a keyword; "requires schema
// to be a dictionary" or "unsupported schema keyword '{key}'" otherwise.
SchemaResult<SchemaNode> read_schema_node(const Value& schema);

// ---- keyword values (rules.cpp) ----------------------------------------

// An Int, or a Float that is neither infinite nor NaN.
bool is_finite_number(const Value& value);
// A non-negative integer bound (2.0 reads as 2).
SchemaResult<uint64_t> read_schema_count(const Value& value, std::string_view keyword);
// The seven type names as bits, in this order: null, boolean, integer,
// number, string, array, object.
SchemaResult<uint8_t> parse_schema_type_list(const Value& value);
// "expected type a or b": the names as written, repeats kept.
SchemaResult<std::string> schema_type_message(const Value& value);
// Whether the value matches one of the type bits.
bool schema_type_matches(const Value& value, uint8_t types);
// The sub-schemas of allOf, anyOf or oneOf.
SchemaResult<const std::vector<Value>*> schema_schema_list(const Value& value, std::string_view keyword);

// ---- the call's state -----------------------------------------------------------

struct SchemaTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// Created empty for one call and dropped after it; never shared.
struct SchemaValidationContext {
    std::vector<std::string_view> ref_stack;  // texts owned by the schema
    std::unordered_map<std::string, CompiledRegex, SchemaTextHash, std::equal_to<>> pattern_cache;
    uint64_t validation_nodes = 0;
    uint64_t diagnostic_count = 0;
    uint64_t diagnostic_bytes = 0;
    uint64_t schema_nodes = 0;
};

// ---- patterns (patterns.cpp) ---------------------------------------------

// The compiled pattern, through the call's cache of at most 32.
SchemaResult<CompiledRegex> compile_schema_pattern(const Value& value, SchemaValidationContext& context);
// An unanchored search.
bool schema_pattern_matches(const CompiledRegex& pattern, std::string_view text);

// ---- references (refs.cpp) -------------------------------------------------

// The value a local pointer ("#", "#/a/0/b~1c") names inside root, or null.
const Value* resolve_local_ref(const Value& root, std::string_view text);

// ---- the schema check (check.cpp) ----------------------------------------

SchemaStatus precheck_schema(const Value& schema, const Value& root, uint64_t depth,
                             SchemaValidationContext& context);

// ---- numbers (numbers.cpp) -------------------------------------------------

// -1, 0 or 1: two finite numbers compared by mathematical value, an Int
// never rounded to a float.
int compare_schema_numbers(const Value& left, const Value& right);
// A bound as messages print it: "10", "0.5", "-3".
std::string schema_number_text(const Value& number);

// ---- equality (equality.cpp) -------------------------------------------------

// JSON equality: 1 equals 1.0, key order does not matter.
SchemaResult<bool> schema_values_equal(const Value& left, const Value& right, SchemaValidationContext& context);

// The value as validation sees it: integer-keyed dictionaries become Dicts.
// Gives the value itself, or the converted one kept in `holder`.
const Value& schema_value_view(const Value& value, std::optional<Value>& holder);

// ---- diagnostics (diagnostics.cpp) -----------------------------------------

struct SchemaDiagnostic {
    std::string path;
    std::string message;
    std::string_view keyword;
};

// Where findings go: the call's list, or (under anyOf and oneOf) nowhere but
// the count. Both count against the call's budget.
struct DiagnosticSink {
    std::vector<SchemaDiagnostic>* kept = nullptr;
    uint64_t produced = 0;
};

// Appends "/" and the segment with "~" as "~0" and "/" as "~1".
void json_pointer_append(std::string& path, std::string_view segment);
SchemaStatus push_diagnostic(SchemaValidationContext& context, DiagnosticSink& sink, std::string_view path,
                             std::string_view keyword, std::string message);
// The native's result: {"valid": ..., "errors": [{"path", "message", "keyword"}, ...]}.
Value schema_result_value(std::vector<SchemaDiagnostic> diagnostics);

// ---- validation (validate.cpp) ------------------------------------------------

// Validates one value against one node; `path` is the value's pointer and
// is restored before returning.
SchemaStatus validate_against_schema(const Value& value, const Value& schema, const Value& root, std::string& path,
                                     uint64_t depth, SchemaValidationContext& context, DiagnosticSink& sink);

}  // namespace zorv
