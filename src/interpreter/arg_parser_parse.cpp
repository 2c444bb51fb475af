// Parsing a script's arguments against the declared argument specs.
#include <charconv>
#include <cstdlib>
#include <unordered_set>

#include "interpreter/arg_parser.hpp"

namespace zorv {

namespace {

// A leading "+" is allowed where from_chars takes only "-"; a second sign
// after it is not.
std::string_view without_plus(std::string_view text) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    return text;
}

// A signed 64-bit decimal, nothing else in the text.
std::optional<int64_t> read_int(std::string_view text) {
    text = without_plus(text);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// A decimal float, "inf", "infinity" or "nan" in any case; magnitudes past
// the range read as infinity or zero rather than failing.
std::optional<double> read_float(std::string_view text) {
    text = without_plus(text);
    if (text.empty() || text.find('(') != std::string_view::npos) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) return std::strtod(std::string(text).c_str(), nullptr);
    if (ec != std::errc()) return std::nullopt;
    return value;
}

const ArgumentSpec* matching_spec(std::span<const ArgumentSpec> specs, std::string_view argument) {
    for (const ArgumentSpec& spec : specs) {
        if (spec.long_name == argument || (spec.short_name && *spec.short_name == argument)) return &spec;
    }
    return nullptr;
}

// The value of an option given on the command line; `next` is the index of
// the argument after it and moves past a consumed value.
Result<Value, std::string> given_value(const ArgumentSpec& spec, std::span<const std::string> arguments,
                                       size_t& next) {
    const std::string& type = spec.type;
    if (type == "bool") return Value::from_bool(true);
    if (type != "int" && type != "float" && type != "string") return fail("Unknown argument type: " + type);
    if (next >= arguments.size()) return fail("Argument " + spec.long_name + " requires a value");
    const std::string& text = arguments[next++];
    if (type == "string") return value_string_from_str(text);
    if (type == "int") {
        std::optional<int64_t> number = read_int(text);
        if (!number) return fail("Argument " + spec.long_name + " requires an integer value, got: " + text);
        return Value::from_int(*number);
    }
    std::optional<double> number = read_float(text);
    if (!number) return fail("Argument " + spec.long_name + " requires a float value, got: " + text);
    return Value::from_float(*number);
}

// The value of an argument that was not given.
Value absent_value(const ArgumentSpec& spec) {
    if (spec.type == "bool") return Value::from_bool(spec.default_text && *spec.default_text == "true");
    if (!spec.default_text) return Value::null();
    const std::string& text = *spec.default_text;
    if (spec.type == "int") return Value::from_int(read_int(text).value_or(0));
    if (spec.type == "float") return Value::from_float(read_float(text).value_or(0.0));
    return value_string_from_str(text);
}

}  // namespace

std::string argument_key(std::string_view long_name) {
    while (long_name.starts_with("--")) long_name.remove_prefix(2);
    return std::string(long_name);
}

Result<DictMap, std::string> argparser_parse(std::span<const ArgumentSpec> specs,
                                             std::span<const std::string> arguments) {
    DictMap result;
    std::unordered_set<std::string> given;
    std::vector<Value> positional;
    for (size_t i = 0; i < arguments.size();) {
        const std::string& argument = arguments[i++];
        if (argument.empty() || argument[0] != '-') {
            positional.push_back(value_string_from_str(argument));
            continue;
        }
        const ArgumentSpec* spec = matching_spec(specs, argument);
        if (!spec) return fail("Unknown argument: " + argument);
        std::string key = argument_key(spec->long_name);
        auto value = given_value(*spec, arguments, i);
        if (!value) return fail(std::move(value).error());
        dict_insert(result, key, std::move(*value));
        given.insert(std::move(key));
    }
    for (const ArgumentSpec& spec : specs) {
        std::string key = argument_key(spec.long_name);
        if (given.contains(key)) continue;
        if (spec.required) return fail("Required argument " + spec.long_name + " is missing");
        dict_insert(result, key, absent_value(spec));
    }
    if (!positional.empty()) dict_insert(result, "_positional", value_array(std::move(positional)));
    return result;
}

}  // namespace zorv
