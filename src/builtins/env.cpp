/*
 * Works out which arguments a script sees and reads, converts, lists and sets environment
 * variables for it. Script arguments come from the first source that answers: a JSON variable, a
 * separator-joined variable, the list recorded in this process, then the kernel's copy of the
 * command line. The recorded list is the one piece of shared state; a mutex guards it, and it must
 * be set before the arguments are asked for to have an effect. The typed readers go through
 * env_text, so unset and non-UTF-8 values take the same path, and they report failures as message
 * text.
 */
#include "builtins/env.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "builtins/json_strings.hpp"
#include "process/env.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

constexpr char kArgSeparator = '\x1f';

// The optional tells a recorded empty list, which is a final answer, from nothing recorded, which
// lets script_arguments go on to the process's command line.
struct RunArguments {
    std::mutex mutex;
    std::optional<std::vector<std::string>> arguments;
};

RunArguments& run_arguments() {
    static RunArguments record;
    return record;
}

// Returns a copy made while the lock is held, so a later set_run_script_arguments cannot change
// the list under the caller.
std::optional<std::vector<std::string>> recorded_run_arguments() {
    RunArguments& record = run_arguments();
    std::lock_guard guard(record.mutex);
    return record.arguments;
}

// Empty parts are kept, so n separators give n + 1 arguments: "a", separator, separator, "b"
// becomes "a", "" and "b".
std::vector<std::string> split_args(const std::string& joined) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t cut = joined.find(kArgSeparator, start);
        if (cut == std::string::npos) {
            parts.push_back(joined.substr(start));
            return parts;
        }
        parts.push_back(joined.substr(start, cut - start));
        start = cut + 1;
    }
}

// The process's arguments as the kernel holds them (NUL-separated).
std::vector<std::string> process_argv() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> argv;
    size_t start = 0;
    // Stopping at the end of the text keeps the NUL that closes the last argument from adding an
    // empty one, while an empty argument in the middle survives. If the file cannot be read, the
    // list is empty.
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        argv.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return argv;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string not_found(std::string_view name) {
    return "Environment variable '" + std::string(name) + "' not found";
}

std::string not_valid(std::string_view name, std::string_view value, std::string_view kind) {
    return "Environment variable '" + std::string(name) + "' value '" + std::string(value) + "' is not a valid " +
           std::string(kind);
}

// Decimal float syntax plus inf, infinity and nan in any case, nothing else
// (no hex floats, no surrounding space).
std::optional<double> parse_float_text(std::string_view text) {
    std::string_view body = text;
    bool negative = false;
    // The sign is taken off here because from_chars refuses a leading '+'; it is put back on the
    // result.
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    std::string lower;
    for (char c : body) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower == "inf" || lower == "infinity") return negative ? -INFINITY : INFINITY;
    if (lower == "nan") return negative ? -NAN : NAN;
    // A second sign is refused here, since from_chars would itself accept the "-5" left over from
    // "--5" and the result would come out as 5.
    if (body.empty() || body[0] == '+' || body[0] == '-') return std::nullopt;
    // Keeps from_chars away from the special spellings it knows beyond plain decimals, such as
    // "nan(1)".
    for (char c : body) {
        bool allowed = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
        if (!allowed) return std::nullopt;
    }
    double value = 0;
    auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // Out-of-range magnitudes round to infinity or zero rather than failing.
    if (error == std::errc::result_out_of_range) {
        value = std::strtod(std::string(body).c_str(), nullptr);
    } else if (error != std::errc{}) {
        return std::nullopt;
    }
    // The number must use up the whole text: "1.2.3" passes the character check, but parsing stops
    // after "1.2", so it is refused.
    if (end != body.data() + body.size()) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace

std::vector<std::string> script_arguments_from_process(std::vector<std::string> argv) {
    std::vector<std::string> kept;
    for (size_t i = 0; i < argv.size(); ++i) {
        if (argv[i] == "--measurements") {
            // Skips the option's value too, which is a separate argument in this form.
            ++i;
            continue;
        }
        if (argv[i].rfind("--measurements=", 0) == 0) continue;
        kept.push_back(std::move(argv[i]));
    }
    if (kept.size() < 2) return {};
    size_t first = 1;
    if (kept[1] == "run" || kept[1] == "check" || kept[1] == "format") {
        first = 3;
    } else if (ends_with(kept[1], ".zorv")) {
        first = 2;
    }
    // A subcommand with no script arguments puts the start at or past the end; returning here
    // keeps the iterator below within the list.
    if (first >= kept.size()) return {};
    return std::vector<std::string>(std::make_move_iterator(kept.begin() + static_cast<ptrdiff_t>(first)),
                                    std::make_move_iterator(kept.end()));
}

std::vector<std::string> script_arguments() {
    // The JSON list is consulted only when the isolation variable is exactly "1". If it is absent
    // or does not parse, the search falls through to the joined variable without an error.
    if (env_text("ZORV_ISOLATED_IMPORTS") == std::optional<std::string>("1")) {
        if (auto json = env_text("ZORV_SCRIPT_ARGS_JSON")) {
            if (auto parsed = parse_json_string_array(*json)) return std::move(parsed).value();
        }
    }
    if (auto joined = env_text("ZORV_SCRIPT_ARGS")) return split_args(*joined);
    if (auto recorded = recorded_run_arguments()) return std::move(*recorded);
    return script_arguments_from_process(process_argv());
}

void set_run_script_arguments(std::vector<std::string> arguments) {
    RunArguments& record = run_arguments();
    std::lock_guard guard(record.mutex);
    record.arguments = std::move(arguments);
}

std::optional<std::string> env_text(std::string_view name) {
    auto value = env_get(name);
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

std::string env_var_get(std::string_view name) { return env_text(name).value_or(std::string()); }

// The fallback stands in only when env_text yields nothing; an empty text that it does yield is
// returned as it is.
std::string env_var_or_default(std::string_view name, std::string_view fallback) {
    if (auto value = env_text(name)) return std::move(*value);
    return std::string(fallback);
}

Result<std::string, std::string> env_var_required(std::string_view name) {
    if (auto value = env_text(name)) return std::move(*value);
    return fail("Required environment variable '" + std::string(name) + "' is not set");
}

Result<int64_t, std::string> env_var_int(std::string_view name) {
    auto value = env_text(name);
    if (!value) return fail(not_found(name));
    std::string_view digits = *value;
    // from_chars takes a leading '-' but not a '+', so "+5" is read as "5".
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    int64_t parsed = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed, 10);
    // from_chars would accept "+-5" after the '+' is removed; refuse it.
    bool double_sign = digits.size() != value->size() && !digits.empty() && digits[0] == '-';
    // Overflow counts as invalid as well: 9223372036854775808, one past the int64_t maximum, sets
    // the error. So do a lone "+", surrounding spaces and trailing text such as "5x".
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || double_sign) {
        return fail(not_valid(name, *value, "integer"));
    }
    return parsed;
}

Result<double, std::string> env_var_float(std::string_view name) {
    auto value = env_text(name);
    if (!value) return fail(not_found(name));
    if (auto parsed = parse_float_text(*value)) return *parsed;
    return fail(not_valid(name, *value, "float"));
}

Result<bool, std::string> env_var_bool(std::string_view name) {
    auto value = env_text(name);
    if (!value) return fail(not_found(name));
    std::string lower;
    // The cast to unsigned char matters because tolower is undefined for negative values, which
    // bytes of non-ASCII text can have where char is signed.
    for (char c : *value) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower == "1" || lower == "yes" || lower == "true" || lower == "on") return true;
    if (lower == "0" || lower == "no" || lower == "false" || lower == "off") return false;
    return fail(not_valid(name, *value, "bool"));
}

std::vector<std::pair<std::string, std::string>> env_var_list() {
    std::vector<std::pair<std::string, std::string>> entries = env_snapshot();
    // Applies the same UTF-8 rule as env_text and extends it to names, so one undecodable entry is
    // left out without failing the whole list.
    std::erase_if(entries, [](const auto& entry) {
        return !is_valid_utf8(entry.first) || !is_valid_utf8(entry.second);
    });
    return entries;
}

Status<std::string> env_var_set(std::string_view name, std::string_view value) { return env_set(name, value); }

}  // namespace zorv
