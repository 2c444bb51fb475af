/*
 * Answers native calls by name in two steps: the name is sorted into a group, then the group picks
 * the function that does the work. Environment, clock, random and process names go to functions
 * declared elsewhere, while exit, input, arguments and the key-value calls are carried out here. A
 * name that belongs to no group is declined. The handlers check the count and types of their
 * arguments before they act, and report misuse as an error value. The two readers of standard
 * input share one stdio stream, so both clear its end and error flags for the next call.
 */
#include "interpreter/native_functions/system/system.hpp"

#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "builtins/env.hpp"
#include "builtins/kv.hpp"
#include "interpreter/native_functions/system/exit_trap.hpp"
#include "interpreter/native_functions/system/natives.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// 8 * 1024 * 1024 bytes. The usage text in read_stdin_native spells out the same number, so the
// two must change together.
constexpr int64_t kMaxStdinBytes = 8388608;

// None declines the name and Own stays with own_native; the other values each select one
// system_*_native function in call_system_native.
enum class SystemGroup { None, Own, Env, Clock, Random, Process };

// The family's names by length, then by bytes.
SystemGroup group_of(std::string_view name) {
    // A name is compared only with names of its own length, so a new one must stand under its
    // exact length or it is never found: "env_int" has 7 characters and belongs under 7.
    switch (name.size()) {
        case 3:
            if (name == "now") return SystemGroup::Clock;
            if (name == "env") return SystemGroup::Env;
            break;
        case 4:
            if (name == "args" || name == "exit") return SystemGroup::Own;
            break;
        case 5:
            if (name == "input") return SystemGroup::Own;
            if (name == "sleep") return SystemGroup::Clock;
            break;
        case 6:
            if (name == "random") return SystemGroup::Random;
            if (name == "kv_set" || name == "kv_get") return SystemGroup::Own;
            if (name == "env_or") return SystemGroup::Env;
            break;
        case 7:
            if (name == "uuid_v4") return SystemGroup::Random;
            if (name == "now_utc" || name == "time_us" || name == "time_ns" || name == "elapsed") {
                return SystemGroup::Clock;
            }
            if (name == "env_int" || name == "env_set") return SystemGroup::Env;
            if (name == "execute") return SystemGroup::Process;
            break;
        case 8:
            if (name == "now_unix") return SystemGroup::Clock;
            if (name == "env_bool" || name == "env_list") return SystemGroup::Env;
            break;
        case 9:
            if (name == "random_id") return SystemGroup::Random;
            if (name == "env_float") return SystemGroup::Env;
            break;
        case 10:
            if (name == "random_int") return SystemGroup::Random;
            if (name == "parse_date") return SystemGroup::Clock;
            if (name == "arg_parser" || name == "read_stdin") return SystemGroup::Own;
            break;
        case 11:
            if (name == "format_date") return SystemGroup::Clock;
            break;
        case 12:
            if (name == "env_required") return SystemGroup::Env;
            break;
        case 13:
            if (name == "random_choice") return SystemGroup::Random;
            if (name == "spawn_process" || name == "pipe_commands") return SystemGroup::Process;
            break;
        case 14:
            if (name == "format_date_tz" || name == "parse_datetime") return SystemGroup::Clock;
            if (name == "execute_status") return SystemGroup::Process;
            break;
        case 15:
            if (name == "set_random_seed") return SystemGroup::Random;
            if (name == "performance_now" || name == "format_duration") return SystemGroup::Clock;
            break;
        case 17:
            if (name == "clear_random_seed") return SystemGroup::Random;
            if (name == "current_timestamp") return SystemGroup::Clock;
            break;
        default: break;
    }
    // Reached when the length has a case but no name in it matches, and for lengths without a
    // case, such as 16.
    return SystemGroup::None;
}

// The exit status a code gives: the low 32 bits of an Int, a Float
// clamped to the 32-bit range and cut toward zero.
int exit_status(const Value& code) {
    // Going through uint32_t drops the high half first: 4294967297 gives 1 and 4294967295 gives
    // -1.
    if (code.is(ValueTag::Int)) return static_cast<int32_t>(static_cast<uint32_t>(code.as_int()));
    // Whatever is not an Int is read as a Float, so the caller must have ruled out other types;
    // exit_native does so with is_number.
    double f = code.as_float();
    // NaN would pass through std::clamp unchanged, and converting it to int is undefined.
    if (std::isnan(f)) return 0;
    // Clamping comes before the cast because an out-of-range double has no defined int value: 3e9
    // ends as 2147483647, and -1.9 as -1.
    f = std::clamp(f, -2147483648.0, 2147483647.0);
    return static_cast<int>(std::trunc(f));
}

// Ends the process at once: only standard output is flushed. Under an
// exit trap it ends the script's run instead.
Value exit_native(std::span<const Value> args) {
    if (args.size() > 1) return value_error("exit() expects 0-1 arguments");
    if (!args.empty() && !is_number(args[0])) {
        return value_error("exit() requires a numeric exit code when provided");
    }
    int status = args.empty() ? 0 : exit_status(args[0]);
    // std::_Exit need not flush stdio buffers, so output still waiting there could be lost without
    // this.
    std::fflush(stdout);
    // The message shows the low eight bits, which is what a Unix parent process sees: 256 reads as
    // 0 and -1 as 255.
    if (trap_script_exit(status)) return value_error("Script exited with status " + std::to_string(status & 0xFF));
    std::_Exit(status);
}

// U+200B, the zero-width space, lies just past the 2000-200A range and does not count.
bool is_unicode_space(uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Cuts every trailing Unicode white-space character.
void trim_end_unicode(std::string& text) {
    size_t end = text.size();
    while (end > 0) {
        // Walks back over continuation bytes to the lead byte. With "a" and U+3000 (E3 80 80), end
        // is 4 and start goes from 3 to 1, so three bytes are cut at once and the next round stops
        // at "a".
        size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        size_t length = end - start;
        uint32_t cp = length == 1 ? static_cast<unsigned char>(text[start]) : utf8_decode(text, start, length);
        if (!is_unicode_space(cp)) break;
        end = start;
    }
    text.resize(end);
}

// One line of standard input after the prompt; "" at end of input or on a
// read error (invalid UTF-8 included).
Value input_native(std::span<const Value> args) {
    if (args.size() > 1) return value_error("input() expects 0-1 arguments");
    if (!args.empty() && !args[0].is(ValueTag::Str)) {
        return value_error("input() requires a string prompt when provided");
    }
    if (!args.empty()) std::fwrite(args[0].text().data(), 1, args[0].text().size(), stdout);
    // Flushed even without a prompt, so that earlier output is visible before the read blocks.
    std::fflush(stdout);
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t got = ::getline(&line, &capacity, stdin);
    // Built from the returned length, not up to a terminator, so NUL bytes inside the line
    // survive.
    std::string text = got > 0 ? std::string(line, static_cast<size_t>(got)) : std::string();
    // getline may have allocated the buffer even when it fails, so it is freed on both paths.
    std::free(line);
    // Without this the end-of-file flag would stick and a later call could fail without trying to
    // read.
    if (got < 0) clearerr(stdin);
    // Must precede the trimming, which decodes the text as UTF-8. The rejected line has already
    // been consumed.
    if (!is_valid_utf8(text)) return value_string_from_str("");
    trim_end_unicode(text);
    return value_string_from_owned(std::move(text));
}

// Reads standard input to its end, never taking more than limit + 1 bytes.
Value read_stdin_native(std::span<const Value> args) {
    constexpr const char* kUsage = "read_stdin() expects one integer byte limit in 1..=8388608";
    if (args.size() != 1 || !args[0].is(ValueTag::Int)) return value_error(kUsage);
    int64_t limit = args[0].as_int();
    if (limit < 1 || limit > kMaxStdinBytes) return value_error(kUsage);
    // The extra byte tells a full input from one that is too long: with limit 10 the budget is 11,
    // so 10 bytes pass and 11 are refused.
    size_t budget = static_cast<size_t>(limit) + 1;
    std::string text;
    size_t step = 8192;
    bool failed = false;
    // Held for the whole loop because the _unlocked calls do no locking themselves. A return
    // inside the loop would leave the stream locked.
    flockfile(stdin);
    while (text.size() < budget) {
        size_t want = std::min(step, budget - text.size());
        size_t old = text.size();
        text.resize(old + want);
        size_t got = fread_unlocked(text.data() + old, 1, want, stdin);
        // Drops the part of the chunk that was not filled, so the size is again the count of bytes
        // read.
        text.resize(old + got);
        if (got < want) {
            if (feof_unlocked(stdin)) break;
            // A signal interrupted the read: the bytes so far are kept and the loop goes on with
            // the same step.
            if (ferror_unlocked(stdin) && errno == EINTR) {
                clearerr_unlocked(stdin);
                continue;
            }
            failed = true;
            break;
        }
        // Chunks double from 8 KiB and stay at 1 MiB once they reach it.
        if (step < (size_t{1} << 20)) step *= 2;
    }
    clearerr_unlocked(stdin);
    funlockfile(stdin);
    if (failed) return value_error("read_stdin() could not read input");
    // Checked before the encoding, since cutting at the budget may split a character and would
    // then report the wrong error.
    if (text.size() > static_cast<size_t>(limit)) return value_error("read_stdin() input exceeds byte limit");
    if (!is_valid_utf8(text)) return value_error("read_stdin() input is not valid UTF-8");
    return value_string_from_owned(std::move(text));
}

Value args_native(std::span<const Value> args) {
    if (!args.empty()) return expects_no_arguments("args", args.size());
    std::vector<std::string> arguments = script_arguments();
    std::vector<Value> items;
    items.reserve(arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i) {
        // Only the process's own command line can hold such bytes; the run
        // command refuses them.
        if (!is_valid_utf8(arguments[i])) {
            // Positions count from one, so index 0 is reported as argument 1.
            return value_error("args() argument " + std::to_string(i + 1) + " is not valid UTF-8");
        }
        items.push_back(value_string_from_owned(std::move(arguments[i])));
    }
    return value_array(std::move(items));
}

// Gives an ArgParser struct with an empty list and two empty strings; the command line is not read
// here.
Value arg_parser_native(std::span<const Value> args) {
    if (!args.empty()) return expects_no_arguments("arg_parser", args.size());
    DictMap fields;
    dict_insert(fields, "_args", value_array({}));
    dict_insert(fields, "_app_name", value_string_from_str(""));
    dict_insert(fields, "_description", value_string_from_str(""));
    return value_struct("ArgParser", std::move(fields));
}

Value kv_get_native(std::span<const Value> args) {
    if (args.size() != 1) return value_error("kv_get() expects 1 argument (key), got " + std::to_string(args.size()));
    if (!args[0].is(ValueTag::Str)) return value_error("kv_get requires a key string argument");
    auto found = kv_store_get(args[0].text());
    if (!found) return value_error(std::move(found).error());
    // A missing key gives null, so a script can tell it from a stored empty string; a failing
    // store gives an error value instead.
    if (!found->has_value()) return Value::null();
    return value_string_from_owned(std::move(**found));
}

Value kv_set_native(std::span<const Value> args) {
    if (args.size() != 2) {
        return value_error("kv_set() expects 2 arguments (key, value), got " + std::to_string(args.size()));
    }
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Str)) {
        return value_error("kv_set requires key and value string arguments");
    }
    // A failure surfaces as an error value, so the function never returns false.
    if (auto stored = kv_store_set(args[0].text(), args[1].text()); !stored) {
        return value_error(std::move(stored).error());
    }
    return Value::from_bool(true);
}

Value own_native(std::string_view name, std::span<const Value> args) {
    if (name == "exit") return exit_native(args);
    if (name == "input") return input_native(args);
    if (name == "read_stdin") return read_stdin_native(args);
    if (name == "args") return args_native(args);
    if (name == "arg_parser") return arg_parser_native(args);
    if (name == "kv_get") return kv_get_native(args);
    // Takes whatever is left without comparing the name. A new name in the Own group needs its own
    // branch above, or it would run as kv_set.
    return kv_set_native(args);
}

}  // namespace

int64_t saturating_int(double value) {
    if (std::isnan(value)) return 0;
    // The bound is 2^63, as a double cannot hold 2^63 - 1; hence >= here. -2^63 is exact, so < is
    // enough below. Values in between are cut toward zero: -2.7 gives -2.
    if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (value < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

Value system_error_object(std::string message) {
    return value_error_object(std::move(message), {}, std::nullopt, std::nullopt);
}

Value expects_no_arguments(std::string_view name, size_t count) {
    return value_error(std::string(name) + "() expects 0 arguments, got " + std::to_string(count));
}

NativeOutcome call_system_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    switch (group_of(name)) {
        case SystemGroup::None: return native_not_handled();
        case SystemGroup::Own: return own_native(name, args);
        case SystemGroup::Env: return system_env_native(name, args);
        case SystemGroup::Clock: return system_clock_native(name, args);
        case SystemGroup::Random: return system_random_native(name, args);
        case SystemGroup::Process: return system_process_native(name, args);
    }
    // Reached only if the group holds a value without a case.
    return native_not_handled();
}

}  // namespace zorv
