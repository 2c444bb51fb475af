/*
 * Reads the system clocks and turns the readings into the numbers and text the clock builtins
 * return. Calendar functions read CLOCK_REALTIME, which can jump when the system time is set. The
 * elapsed-time functions read CLOCK_MONOTONIC and subtract an origin kept in a function-local
 * static, one per builtin, so calling one does not start the count of another.
 */
#include "builtins/clock.hpp"

#include <time.h>

#include <cstdio>

#include "builtins/dates.hpp"

namespace zorv {

namespace {

struct Reading {
    int64_t seconds;
    int64_t nanos;
};

Reading read_clock(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return Reading{static_cast<int64_t>(ts.tv_sec), static_cast<int64_t>(ts.tv_nsec)};
}

// Elapsed time since `origin`, as whole seconds and a nanosecond part.
Reading since(const Reading& origin) {
    Reading now = read_clock(CLOCK_MONOTONIC);
    int64_t seconds = now.seconds - origin.seconds;
    int64_t nanos = now.nanos - origin.nanos;
    // Borrows a second to keep the nanosecond part non-negative: from 5 s 900,000,000 ns to 7 s
    // 100,000,000 ns the differences are 2 and -800,000,000, which become 1 s and 200,000,000 ns.
    if (nanos < 0) {
        nanos += 1'000'000'000;
        --seconds;
    }
    return Reading{seconds, nanos};
}

// Each builtin's origin, taken once at its first call (static init is
// thread-safe and runs exactly once).
const Reading& nanos_origin() {
    static const Reading origin = read_clock(CLOCK_MONOTONIC);
    return origin;
}
const Reading& micros_origin() {
    static const Reading origin = read_clock(CLOCK_MONOTONIC);
    return origin;
}
const Reading& performance_origin() {
    static const Reading origin = read_clock(CLOCK_MONOTONIC);
    return origin;
}

}  // namespace

double now_seconds() {
    return static_cast<double>(read_clock(CLOCK_REALTIME).seconds);
}

int64_t unix_time_seconds() {
    Reading now = read_clock(CLOCK_REALTIME);
    return now.seconds < 0 ? 0 : now.seconds;
}

int64_t current_timestamp_millis() {
    Reading now = read_clock(CLOCK_REALTIME);
    if (now.seconds < 0) return 0;
    return now.seconds * 1000 + now.nanos / 1'000'000;
}

std::string now_utc_iso() {
    Reading now = read_clock(CLOCK_REALTIME);
    // The current time is always within the calendar range.
    return format_date_value("YYYY-MM-DDTHH:mm:ssZ", static_cast<double>(now.seconds)).value();
}

double monotonic_nanos() {
    // The origin is evaluated before since() reads the clock, so even the first call cannot come
    // out negative.
    Reading elapsed = since(nanos_origin());
    // The sum is exact in int64_t; as a double it loses single nanoseconds beyond 2^53, about 104
    // days.
    return static_cast<double>(elapsed.seconds * 1'000'000'000 + elapsed.nanos);
}

double monotonic_micros() {
    Reading elapsed = since(micros_origin());
    return static_cast<double>(elapsed.seconds * 1'000'000 + elapsed.nanos / 1000);
}

double performance_now_ms() {
    Reading elapsed = since(performance_origin());
    return (static_cast<double>(elapsed.seconds) + static_cast<double>(elapsed.nanos) / 1e9) * 1000.0;
}

}  // namespace zorv
