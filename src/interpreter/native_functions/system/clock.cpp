// The clock, sleep and date natives of the system family.
#include <time.h>

#include <cerrno>
#include <cmath>

#include "builtins/clock.hpp"
#include "builtins/dates.hpp"
#include "interpreter/native_functions/system/natives.hpp"

namespace zorv {

namespace {

// Adds the actual count to a message, as in "elapsed() expects 2 arguments (start, end), got 1".
std::string expects(std::string_view what, size_t count) {
    return std::string(what) + ", got " + std::to_string(count);
}

// The clocks that take no argument.
Value clock_reading(std::string_view name) {
    // The names are tested in turn and whatever is left reads the performance clock, so an unknown
    // name is not reported here. The kinds differ too: now gives a Float, now_unix an Int.
    if (name == "now") return Value::from_float(now_seconds());
    if (name == "now_unix") return Value::from_int(unix_time_seconds());
    if (name == "current_timestamp") return Value::from_int(current_timestamp_millis());
    if (name == "now_utc") return value_string_from_owned(now_utc_iso());
    if (name == "time_ns") return Value::from_float(monotonic_nanos());
    if (name == "time_us") return Value::from_float(monotonic_micros());
    return Value::from_float(performance_now_ms());
}

Value elapsed_native(std::span<const Value> args) {
    if (args.size() != 2) return value_error(expects("elapsed() expects 2 arguments (start, end)", args.size()));
    if (!is_number(args[0]) || !is_number(args[1])) return value_error("elapsed requires number arguments");
    // The result is end minus start in whatever unit the two readings share: 2.0 and 5.5 give 3.5.
    // Swapped arguments give a negative number, not an error.
    return Value::from_float(number_as_double(args[1]) - number_as_double(args[0]));
}

// Sleeps the whole span even when signals interrupt it.
void sleep_milliseconds(uint64_t ms) {
    // Splits the span as nanosleep requires, with the nanoseconds below one second: 1500 ms
    // becomes 1 s and 500,000,000 ns. Dividing by 1000 first also lets the largest 64-bit span fit
    // a signed 64-bit second count.
    timespec wanted{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
    // On an interruption nanosleep writes the unslept time here and the loop continues with it; a
    // failure for another reason ends the loop.
    timespec left{};
    while (::nanosleep(&wanted, &left) != 0 && errno == EINTR) wanted = left;
}

Value sleep_native(std::span<const Value> args) {
    if (args.size() != 1) return value_error("sleep() expects 1 argument");
    if (!is_number(args[0])) return value_error("sleep() requires a number argument");
    double ms = number_as_double(args[0]);
    if (ms < 0) return value_error("sleep() requires non-negative milliseconds");
    // Stays 0 for NaN, which passes the negative test above because its comparisons are false, so
    // such a call does not sleep.
    uint64_t whole = 0;
    // This is 2^64, the first value that no longer fits. Infinity and anything from here up take
    // the largest span, because casting them would be undefined.
    if (ms >= 18446744073709551616.0) {
        whole = UINT64_MAX;
    } else if (!std::isnan(ms)) {
        // The fraction is dropped, so 1.9 sleeps 1 ms and 0.5 does not wait at all.
        whole = static_cast<uint64_t>(ms);
    }
    sleep_milliseconds(whole);
    return Value::from_int(0);
}

// A date operation's text result, or its failure as an error object.
Value date_text(Result<std::string, std::string> result) {
    // Failures of the date operation itself become system error objects, whereas wrong argument
    // counts or kinds are reported through value_error before the operation runs.
    if (!result) return system_error_object(std::move(result).error());
    return value_string_from_owned(std::move(result).value());
}

// The counterpart of date_text for parsing, where success is a Float.
Value date_number(Result<double, std::string> result) {
    if (!result) return system_error_object(std::move(result).error());
    return Value::from_float(*result);
}

Value format_date_native(std::span<const Value> args) {
    if (args.size() != 2) {
        return value_error(expects("format_date() expects 2 arguments (timestamp, format)", args.size()));
    }
    if (!args[1].is(ValueTag::Str)) return value_error("format_date requires timestamp (number) and format (string)");
    if (!is_number(args[0])) return value_error("format_date requires a number timestamp");
    // The helper takes the format before the timestamp, the reverse of the native's own argument
    // order.
    return date_text(format_date_value(args[1].text(), number_as_double(args[0])));
}

Value format_date_tz_native(std::span<const Value> args) {
    if (args.size() != 3) {
        return value_error(
            expects("format_date_tz() expects 3 arguments (timestamp, format, timezone)", args.size()));
    }
    if (!args[1].is(ValueTag::Str) || !args[2].is(ValueTag::Str)) {
        return value_error("format_date_tz requires timestamp (number), format (string), and timezone (string)");
    }
    if (!is_number(args[0])) return value_error("format_date_tz requires a number timestamp");
    // The order changes here as well: format, timezone, then the timestamp, which the script
    // passes first.
    return date_text(format_date_tz_value(args[1].text(), args[2].text(), number_as_double(args[0])));
}

Value format_duration_native(std::span<const Value> args) {
    if (args.size() != 1) {
        return value_error(expects("format_duration() expects 1 argument (milliseconds)", args.size()));
    }
    if (!is_number(args[0])) return value_error("format_duration requires a number argument");
    // Formatting a duration returns plain text with no failure to unwrap, so it bypasses
    // date_text.
    return value_string_from_owned(format_duration_text(number_as_double(args[0])));
}

Value parse_date_native(std::span<const Value> args) {
    if (args.size() != 2) return value_error(expects("parse_date() expects 2 arguments (date, format)", args.size()));
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Str)) {
        return value_error("parse_date requires date string and format string");
    }
    return date_number(parse_date_value(args[0].text(), args[1].text()));
}

Value parse_datetime_native(std::span<const Value> args) {
    if (args.size() != 1) {
        return value_error(expects("parse_datetime() expects 1 argument (RFC 3339 timestamp)", args.size()));
    }
    if (!args[0].is(ValueTag::Str)) return value_error("parse_datetime requires a string");
    return date_number(parse_datetime_value(args[0].text()));
}

}  // namespace

// The natives that take arguments must be matched before the empty-argument test, which would
// otherwise refuse their calls. Past that test the remaining names are treated as plain clocks, so
// now called with one argument is an error and not a reading.
Value system_clock_native(std::string_view name, std::span<const Value> args) {
    if (name == "elapsed") return elapsed_native(args);
    if (name == "sleep") return sleep_native(args);
    if (name == "format_date") return format_date_native(args);
    if (name == "format_date_tz") return format_date_tz_native(args);
    if (name == "format_duration") return format_duration_native(args);
    if (name == "parse_date") return parse_date_native(args);
    if (name == "parse_datetime") return parse_datetime_native(args);
    if (!args.empty()) return expects_no_arguments(name, args.size());
    return clock_reading(name);
}

}  // namespace zorv
