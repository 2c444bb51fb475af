// Server limits from the environment, admission, stop flag and drain.
#include "http_server/limits.hpp"

#include <algorithm>
#include <string>
#include <thread>

#include "support/ascii_digits.hpp"
#include "builtins/numbers.hpp"
#include "main/interrupt_flags.hpp"
#include "process/env.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Unset, non-UTF-8 and unparsable values all give the fallback. A number that parses but is out of
// range is kept for the caller to clamp: for the read time-out "abc" gives 10000, while "50" gives
// 100.
uint64_t limit_or(std::string_view name, uint64_t fallback) {
    std::optional<std::string> raw = env_get(name);
    if (!raw || !is_valid_utf8(*raw)) return fallback;
    return parse_server_limit(*raw).value_or(fallback);
}

// A sleep of the whole span even when a signal cuts one short.
void sleep_on_monotonic_clock(std::chrono::milliseconds span) {
    auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
}

}  // namespace

std::optional<uint64_t> parse_server_limit(std::string_view text) {
    return parse_unsigned_decimal(trim_unicode_space(text));
}

std::chrono::milliseconds http_server_read_timeout() {
    uint64_t ms = std::clamp<uint64_t>(limit_or("ZORV_HTTP_SERVER_READ_TIMEOUT_MS", 10000), 100, 300000);
    return std::chrono::milliseconds(ms);
}

std::chrono::milliseconds http_server_write_timeout() {
    uint64_t ms = std::clamp<uint64_t>(limit_or("ZORV_HTTP_SERVER_WRITE_TIMEOUT_MS", 5000), 100, 300000);
    return std::chrono::milliseconds(ms);
}

size_t http_server_max_in_flight() {
    // A setting of 0 becomes 1, so the cap can't turn every request away.
    return static_cast<size_t>(std::clamp<uint64_t>(limit_or("ZORV_HTTP_SERVER_MAX_IN_FLIGHT", 32), 1, 1024));
}

std::chrono::milliseconds http_server_shutdown_grace() {
    // There is no lower bound: with 0 the drain succeeds only if nothing is in flight at its first
    // look.
    return std::chrono::milliseconds(std::min<uint64_t>(limit_or("ZORV_HTTP_SERVER_SHUTDOWN_GRACE_MS", 5000), 60000));
}

bool admit_in_flight(std::atomic<size_t>& in_flight, size_t max_in_flight) {
    size_t seen = in_flight.load();
    while (seen < max_in_flight) {
        // A failed exchange reloads seen, so the cap is tested again on the fresh count. At 31 of
        // 32, two racing callers can't both get in: the loser sees 32 and leaves.
        if (in_flight.compare_exchange_weak(seen, seen + 1)) return true;
    }
    return false;
}

void arm_http_server_stop() {
    // Clearing after the install could wipe out a signal caught between the two calls.
    clear_server_interrupted();
    install_server_interrupt_handlers();
}

bool http_server_stop_requested() { return server_interrupted(); }

bool wait_for_in_flight_drain(const std::atomic<size_t>& in_flight) {
    auto deadline = std::chrono::steady_clock::now() + http_server_shutdown_grace();
    // Looked at before the deadline, so an idle server drains even with no grace.
    if (in_flight.load() == 0) return true;
    while (true) {
        // Tested before each sleep, so the wait may overrun the grace by about one poll.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        sleep_on_monotonic_clock(std::chrono::milliseconds(10));
        if (in_flight.load() == 0) return true;
    }
}

}  // namespace zorv
