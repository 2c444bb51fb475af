// The environment natives of the system family.
#include "builtins/env.hpp"
#include "interpreter/native_functions/system/natives.hpp"

namespace zorv {

namespace {

// Answers script calls that read, list and set environment variables. system_env_native picks a
// function by name, which checks the argument count and kinds before it touches the environment
// and reports mistakes there through value_error. The readers that can fail on the variable itself
// answer with an error object instead. env_int, env_float and env_bool share one path:
// env_typed_native hands the name to read_typed, then to typed_default if that fails, and each
// picks its branch by comparing the name.
std::string count_text(size_t count) { return std::to_string(count); }

Value env_native(std::span<const Value> args) {
    if (args.size() != 1) return value_error("env() expects 1 argument (variable name), got " + count_text(args.size()));
    if (!args[0].is(ValueTag::Str)) return value_error("env requires a string argument (variable name)");
    return value_string_from_owned(env_var_get(args[0].text()));
}

Value env_or_native(std::span<const Value> args) {
    if (args.size() != 2) {
        return value_error("env_or() expects 2 arguments (variable name, default value), got " +
                           count_text(args.size()));
    }
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Str)) {
        return value_error("env_or requires two string arguments (variable name, default value)");
    }
    return value_string_from_owned(env_var_or_default(args[0].text(), args[1].text()));
}

Value env_required_native(std::span<const Value> args) {
    if (args.size() != 1) {
        return value_error("env_required() expects 1 argument (variable name), got " + count_text(args.size()));
    }
    if (!args[0].is(ValueTag::Str)) return value_error("env_required requires a string argument (variable name)");
    // A failure here is about the environment, not the call, so it becomes an error object, while
    // the two checks above give a value_error.
    auto value = env_var_required(args[0].text());
    if (!value) return system_error_object(std::move(value).error());
    return value_string_from_owned(std::move(value).value());
}

// The default of env_int, env_float or env_bool when it has the kind the
// reader needs; nothing otherwise.
std::optional<Value> typed_default(std::string_view name, const Value& fallback) {
    if (name == "env_int") {
        // Only an Int will do: a default of 3.0 for env_int falls through to nullopt.
        if (fallback.is(ValueTag::Int)) return fallback;
    } else if (name == "env_float") {
        // An Int default is widened so that env_float answers with a Float either way: a default
        // of 3 comes back as 3.0.
        if (is_number(fallback)) return Value::from_float(number_as_double(fallback));
    } else if (fallback.is(ValueTag::Bool)) {
        return fallback;
    }
    return std::nullopt;
}

// The branches must stay in step with typed_default, whose refusal this message explains.
std::string default_kind_message(std::string_view name) {
    if (name == "env_int") return "env_int optional default must be an integer";
    if (name == "env_float") return "env_float optional default must be a number";
    return "env_bool optional default must be a boolean";
}

// The parsed variable as a Value, or the reader's message.
Result<Value, std::string> read_typed(std::string_view name, std::string_view variable) {
    if (name == "env_int") {
        auto parsed = env_var_int(variable);
        if (!parsed) return fail(std::move(parsed).error());
        return Value::from_int(*parsed);
    }
    if (name == "env_float") {
        auto parsed = env_var_float(variable);
        if (!parsed) return fail(std::move(parsed).error());
        return Value::from_float(*parsed);
    }
    auto parsed = env_var_bool(variable);
    if (!parsed) return fail(std::move(parsed).error());
    return Value::from_bool(*parsed);
}

// env_int, env_float and env_bool: the default is only looked at when the
// variable is unset or does not parse.
Value env_typed_native(std::string_view name, std::span<const Value> args) {
    std::string label(name);
    if (args.empty() || args.size() > 2) {
        return value_error(label + "() expects 1-2 arguments (variable name, optional default), got " +
                           count_text(args.size()));
    }
    if (!args[0].is(ValueTag::Str)) return value_error(label + " requires a string argument (variable name)");
    // The variable is read before the default is checked. With PORT parsed as 80, env_int("PORT",
    // "x") gives 80, and the bad default is reported only when that read fails.
    auto parsed = read_typed(name, args[0].text());
    if (parsed) return std::move(parsed).value();
    // The reader's own message is seen only in the call without a default. With two arguments it
    // is dropped for the default or for the complaint about its kind.
    if (args.size() == 1) return system_error_object(std::move(parsed).error());
    if (auto fallback = typed_default(name, args[1])) return std::move(*fallback);
    return value_error(default_kind_message(name));
}

Value env_list_native(std::span<const Value> args) {
    if (!args.empty()) return expects_no_arguments("env_list", args.size());
    auto entries = env_var_list();
    DictMap map;
    map.reserve(entries.size());
    // entries is a local list, so its values can be moved out instead of copied.
    for (auto& [key, value] : entries) dict_insert(map, key, value_string_from_owned(std::move(value)));
    return Value::new_dict(std::move(map));
}

Value env_set_native(std::span<const Value> args) {
    if (args.size() != 2) {
        return value_error("env_set() expects 2 arguments (variable name, value), got " + count_text(args.size()));
    }
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Str)) {
        return value_error("env_set requires two string arguments (variable name, value)");
    }
    // A refused set is a value_error, unlike the error object that env_required gives.
    if (auto set = env_var_set(args[0].text(), args[1].text()); !set) {
        return value_error("env_set failed: " + std::move(set).error());
    }
    return Value::null();
}

}  // namespace

Value system_env_native(std::string_view name, std::span<const Value> args) {
    if (name == "env") return env_native(args);
    if (name == "env_or") return env_or_native(args);
    if (name == "env_required") return env_required_native(args);
    if (name == "env_list") return env_list_native(args);
    if (name == "env_set") return env_set_native(args);
    // Any name not matched above lands here, and read_typed treats a name it does not know as
    // env_bool. A new native of this group needs its own test above this line.
    return env_typed_native(name, args);
}

}  // namespace zorv
