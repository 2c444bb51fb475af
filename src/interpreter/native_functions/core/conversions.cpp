// The conversions of the core family, `bytes`, and the secret wrappers.
#include <cmath>
#include <limits>

#include "builtins/numbers.hpp"
#include "interpreter/native_functions/core/core.hpp"
#include "interpreter/value_display.hpp"

namespace zorv {

namespace {

// What a conversion failure calls a value it cannot convert.
const char* conversion_kind(const Value& v) {
    switch (v.tag()) {
        case ValueTag::Null: return "null";
        case ValueTag::Array: return "array";
        case ValueTag::Dict: return "dict";
        default: return "value";
    }
}

// The text goes in as it stands, without escaping: "abc" gives "Cannot convert 'abc' to int".
std::string cannot_convert_text(std::string_view text, const char* target) {
    std::string out = "Cannot convert '";
    out += text;
    out += "' to ";
    out += target;
    return out;
}

// Names the kind and not the content, so refusing a Secret says "value" and does not show its
// text.
std::string cannot_convert_kind(const Value& v, const char* target) {
    return std::string("Cannot convert ") + conversion_kind(v) + " to " + target;
}

// Cut toward zero, NaN as 0, saturated at the ends of the Int range.
int64_t saturating_truncate(double v) {
    // NaN compares false with both bounds, so without this test it would reach the cast, which is
    // undefined for it.
    if (std::isnan(v)) return 0;
    // This constant is 2^63, one above the largest Int and exact as a double. The test has to be
    // `>=`, since 2^63 itself does not fit. At the lower end -2^63 is the smallest Int, so
    // saturating there gives the exact value.
    if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    // In range by now, and the cast drops the fraction: 2.7 becomes 2 and -2.7 becomes -2.
    return static_cast<int64_t>(v);
}

// Texts keep their untrimmed form in the refusal, as the script wrote them.
NativeOutcome to_int(const Value& v) {
    switch (v.tag()) {
        case ValueTag::Int: return v;
        case ValueTag::Float: return Value::from_int(saturating_truncate(v.as_float()));
        case ValueTag::Bool: return Value::from_int(v.as_bool() ? 1 : 0);
        case ValueTag::Str: {
            auto parsed = parse_decimal_int(trim_unicode_space(v.text()));
            if (!parsed) return native_failure(cannot_convert_text(v.text(), "int"));
            return Value::from_int(*parsed);
        }
        default: return native_failure(cannot_convert_kind(v, "int"));
    }
}

NativeOutcome to_float(const Value& v) {
    switch (v.tag()) {
        // A double holds integers exactly only up to 2^53, so larger ones may be rounded:
        // 9007199254740993 becomes 9007199254740992.
        case ValueTag::Int: return Value::from_float(static_cast<double>(v.as_int()));
        case ValueTag::Float: return v;
        case ValueTag::Bool: return Value::from_float(v.as_bool() ? 1.0 : 0.0);
        case ValueTag::Str: {
            auto parsed = parse_decimal_float(trim_unicode_space(v.text()));
            if (!parsed) return native_failure(cannot_convert_text(v.text(), "float"));
            return Value::from_float(*parsed);
        }
        default: return native_failure(cannot_convert_kind(v, "float"));
    }
}

// A string comes back as the same value, with no quoting added. Rendering other kinds can fail,
// and that error becomes the failure of the call.
NativeOutcome to_string(const Value& v) {
    if (v.is(ValueTag::Str)) return v;
    auto shown = value_to_display_string(v);
    if (!shown) return native_failure(std::move(shown).error());
    return value_string_from_owned(std::move(shown).value());
}

// The length test comes first and keeps the indexing within both texts. Only ASCII letters are
// folded: "FALSE" and "False" match, while " false" with its leading space has six characters and
// does not.
bool ascii_iequals_false(std::string_view text) {
    if (text.size() != 5) return false;
    for (size_t i = 0; i < 5; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != "false"[i]) return false;
    }
    return true;
}

// Not plain truthiness: "0" and "false" texts are false, empty Bytes true.
bool to_bool(const Value& v) {
    switch (v.tag()) {
        case ValueTag::Int: return v.as_int() != 0;
        case ValueTag::Float: return v.as_float() != 0.0;
        case ValueTag::Str: {
            // Nothing is trimmed or parsed as a number here, so " 0" and "0.0" are true although
            // to_float would read both as zero.
            const std::string& text = v.text();
            return !(text.empty() || text == "0" || ascii_iequals_false(text));
        }
        // Only emptiness counts for a secret: one wrapping "0" is true, although the plain text
        // "0" is false.
        case ValueTag::Secret: return !v.text().empty();
        case ValueTag::Bool: return v.as_bool();
        case ValueTag::Null: return false;
        case ValueTag::Array:
        case ValueTag::DenseIntDict: return !v.items().empty();
        case ValueTag::DenseIntDictInt: return !v.payload<DenseIntObject>().slots.empty();
        case ValueTag::DenseIntDictIntFull: return !v.payload<DenseIntFullObject>().slots.empty();
        case ValueTag::FixedDict: return v.payload<FixedDictObject>().entry_count() != 0;
        case ValueTag::Dict: return !v.dict().empty();
        case ValueTag::IntDict: return !v.payload<IntDictObject>().map.empty();
        default: return true;
    }
}

NativeOutcome parse_number(std::string_view name, std::span<const Value> args) {
    // Every name but "parse_int" is read as parse_float. Unlike to_int and to_float, these two
    // take strings only, so parse_int(3) is refused.
    bool integer = name == "parse_int";
    if (args.size() != 1 || !args[0].is(ValueTag::Str)) {
        return native_failure(std::string(name) + " requires a string argument");
    }
    const std::string& text = args[0].text();
    std::string_view trimmed = trim_unicode_space(text);
    if (integer) {
        if (auto parsed = parse_decimal_int(trimmed)) return Value::from_int(*parsed);
    } else {
        if (auto parsed = parse_decimal_float(trimmed)) return Value::from_float(*parsed);
    }
    // Reached only when parsing failed. The message quotes the untrimmed text.
    return native_failure("Cannot parse '" + text + (integer ? "' as integer" : "' as float"));
}

NativeOutcome bytes_from_array(std::span<const Value> args) {
    if (args.size() != 1 || !args[0].is(ValueTag::Array)) return native_failure("bytes() requires an array argument");
    const auto& items = args[0].items();
    std::vector<uint8_t> bytes;
    bytes.reserve(items.size());
    for (const Value& item : items) {
        // Items are not converted: the Float 65.0 and the string "65" are both refused. One bad
        // item fails the whole call, and an empty array gives empty Bytes.
        if (!item.is(ValueTag::Int)) return native_failure("bytes() requires an array of integers");
        int64_t n = item.as_int();
        // The range has to be tested before the cast, which would silently wrap: 256 would be
        // stored as 0.
        if (n < 0 || n > 255) {
            return native_failure("bytes() requires integers in range 0-255, got " + std::to_string(n));
        }
        bytes.push_back(static_cast<uint8_t>(n));
    }
    return value_bytes(std::move(bytes));
}

// The secret shares the string's text; a secret stays itself.
NativeOutcome make_secret(const Value& v) {
    if (v.is(ValueTag::Secret)) return v;
    if (!v.is(ValueTag::Str)) return native_failure("secret() requires a string argument");
    return Value::from_object(ValueTag::Secret, v.shared_text());
}

// The reverse of make_secret: the same shared text goes back under the Str tag. A plain string is
// refused, so revealing twice fails, while wrapping twice does not.
NativeOutcome reveal_secret(const Value& v) {
    if (!v.is(ValueTag::Secret)) return native_failure("reveal() requires a secret argument");
    return Value::from_object(ValueTag::Str, v.shared_text());
}

// One conversion of one argument, found once by name.
template <NativeOutcome (*convert)(const Value&)>
NativeOutcome one_conversion(NativeContext&, std::string_view name, std::span<const Value> args) {
    // The conversion is a template parameter, so each instance is a plain function pointer with no
    // state. `name` serves only the message.
    if (args.size() != 1) return native_failure(std::string(name) + "() requires one argument");
    return convert(args[0]);
}

// Gives to_bool the signature that one_conversion needs.
NativeOutcome to_bool_value(const Value& v) { return Value::from_bool(to_bool(v)); }

}  // namespace

// A null result does not mean the name is foreign: `bytes`, `secret`, `reveal` and the parse_
// names also get it, and core_native_handler then falls back to call_core_conversion_native.
NativeHandler core_conversion_handler(std::string_view name) {
    if (name == "to_int") return one_conversion<to_int>;
    if (name == "to_float") return one_conversion<to_float>;
    if (name == "to_string") return one_conversion<to_string>;
    if (name == "to_bool") return one_conversion<to_bool_value>;
    return nullptr;
}

// Selects by name on each call. `secret` and `reveal` read args[0] at once and so need at least
// one argument on entry; the array and parse_ functions check their own count. The last return
// stands for to_bool, which relies on core_part having turned away other names.
NativeOutcome call_core_conversion_native(std::string_view name, std::span<const Value> args) {
    if (name == "secret") return make_secret(args[0]);
    if (name == "reveal") return reveal_secret(args[0]);
    if (name == "bytes") return bytes_from_array(args);
    if (name.starts_with("parse_")) return parse_number(name, args);
    if (args.size() != 1) return native_failure(std::string(name) + "() requires one argument");
    if (name == "to_int") return to_int(args[0]);
    if (name == "to_float") return to_float(args[0]);
    if (name == "to_string") return to_string(args[0]);
    return Value::from_bool(to_bool(args[0]));
}

}  // namespace zorv
