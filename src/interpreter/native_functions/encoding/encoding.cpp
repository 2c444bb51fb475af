// The encoding family: checks the arguments of the text-conversion builtins
// and hands the work to the shared bodies (JSON, TOML, YAML, CSV, URI,
// Base64 and character sets).
// Every failure is a plain error carrying the body's message.
#include "interpreter/native_functions/encoding/encoding.hpp"

#include <array>

#include "builtins/csv_uri.hpp"
#include "builtins/json.hpp"
#include "builtins/toml_yaml.hpp"
#include "interpreter/native_functions/encoding/base64.hpp"

namespace zorv {
namespace {

using Args = std::span<const Value>;

// The text of the one Str argument, or null for any other call.
const std::string* single_text(Args args) {
    if (args.size() != 1 || !args[0].is(ValueTag::Str)) return nullptr;
    // Points into the argument itself, so no text is copied; the pointer holds only as long as the
    // arguments do.
    return &args[0].text();
}

// Bridges bodies that return text: an error becomes a native failure with its message unchanged,
// and a success becomes a Str value.
NativeOutcome text_outcome(Result<std::string, std::string> result) {
    if (!result) return native_failure(std::move(result).error());
    return value_string_from_owned(std::move(result).value());
}

// The counterpart of text_outcome for the parsers, whose result is already a Value and needs no
// wrapping.
NativeOutcome value_outcome(Result<Value, std::string> result) {
    if (!result) return native_failure(std::move(result).error());
    return std::move(result).value();
}

// A builtin taking one text: refused with `message` otherwise.
template <auto Body>
NativeOutcome with_text(Args args, const char* message) {
    // One null covers both a wrong count and a wrong kind, so the two mistakes share a single
    // message.
    const std::string* text = single_text(args);
    if (text == nullptr) return native_failure(message);
    return Body(*text);
}

// A builtin taking one value of any kind.
template <auto Body>
NativeOutcome with_value(Args args, const char* message) {
    // Only the count is tested; whether this kind of value can be written in the target format is
    // decided by the body, through its Result.
    if (args.size() != 1) return native_failure(message);
    return Body(args[0]);
}

// These thin adapters give each body the one signature that with_text or with_value calls, and
// pick the matching outcome helper: parsers produce a Value, writers produce text.
NativeOutcome parse_json(const std::string& text) { return value_outcome(parse_json_text(text)); }
NativeOutcome to_json(const Value& value) { return text_outcome(value_to_json_string(value)); }
NativeOutcome to_json_pretty(const Value& value) { return text_outcome(value_to_json_pretty_string(value)); }
NativeOutcome parse_toml(const std::string& text) { return value_outcome(parse_toml_text(text)); }
NativeOutcome to_toml(const Value& value) { return text_outcome(to_toml_text(value)); }
NativeOutcome parse_yaml(const std::string& text) { return value_outcome(parse_yaml_text(text)); }
NativeOutcome to_yaml(const Value& value) { return text_outcome(to_yaml_text(value)); }
NativeOutcome parse_csv(const std::string& text) { return value_outcome(parse_csv_text(text)); }
// Encoding returns a plain string with no error side, so it skips text_outcome; decoding can fail
// and goes through it.
NativeOutcome encode_uri(const std::string& text) { return value_string_from_owned(encode_uri_component_value(text)); }
NativeOutcome decode_uri(const std::string& text) { return text_outcome(decode_uri_component_value(text)); }

// Has the table's signature already, so it is listed directly, without a lambda. The kind of the
// single argument is left to write_csv_rows.
NativeOutcome to_csv(Args args) {
    if (args.size() != 1) return native_failure("to_csv requires an array argument");
    return text_outcome(write_csv_rows(args[0]));
}

// One row of the dispatch table: the script-visible name and the function that checks the
// arguments and runs the body.
struct EncodingBuiltin {
    std::string_view name;
    // A plain function pointer, so a lambda stored here must capture nothing; that is why each one
    // spells out its own message.
    NativeOutcome (*call)(Args args);
};

// The size must match the rows. A twelfth row would not compile without raising it, while a size
// larger than the list would leave rows with an empty name and a null call.
constexpr std::array<EncodingBuiltin, 11> kBuiltins = {{
    {"parse_json", [](Args a) { return with_text<parse_json>(a, "parse_json requires a string argument"); }},
    {"to_json", [](Args a) { return with_value<to_json>(a, "to_json requires a value argument"); }},
    {"to_json_pretty", [](Args a) { return with_value<to_json_pretty>(a, "to_json_pretty requires a value argument"); }},
    {"parse_toml", [](Args a) { return with_text<parse_toml>(a, "parse_toml requires a string argument"); }},
    {"to_toml", [](Args a) { return with_value<to_toml>(a, "to_toml requires a value argument"); }},
    {"parse_yaml", [](Args a) { return with_text<parse_yaml>(a, "parse_yaml requires a string argument"); }},
    {"to_yaml", [](Args a) { return with_value<to_yaml>(a, "to_yaml requires a value argument"); }},
    {"parse_csv", [](Args a) { return with_text<parse_csv>(a, "parse_csv requires a string argument"); }},
    {"to_csv", to_csv},
    {"encode_uri_component",
     [](Args a) { return with_text<encode_uri>(a, "encode_uri_component requires one string argument"); }},
    {"decode_uri_component",
     [](Args a) { return with_text<decode_uri>(a, "decode_uri_component requires one string argument"); }},
}};

}  // namespace

// Tries the table first and then the Base64 arm, whose decline becomes the answer of the whole
// family. For example, encode_base64 matches none of the 11 rows and is claimed by the arm.
NativeOutcome call_encoding_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    for (const EncodingBuiltin& builtin : kBuiltins) {
        // The names in the table are distinct, so the first match is final, and its failure is
        // returned as it is.
        if (builtin.name == name) return builtin.call(args);
    }
    return call_encoding_base64_native(name, args);
}

}  // namespace zorv
