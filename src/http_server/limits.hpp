#pragma once
// The limits of script servers, read from the environment at each listen,
// the in-flight cap with its admission, the process-wide stop flag and the
// drain that ends a listen.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorv {

// Trimmed, an optional '+', decimal digits within 64 bits; else nothing.
std::optional<uint64_t> parse_server_limit(std::string_view text);

// ZORV_HTTP_SERVER_READ_TIMEOUT_MS: 10000, clamped to 100..300000.
std::chrono::milliseconds http_server_read_timeout();
// ZORV_HTTP_SERVER_WRITE_TIMEOUT_MS: 5000, clamped to 100..300000; the
// longest a response waits for its client to take more bytes.
std::chrono::milliseconds http_server_write_timeout();
// ZORV_HTTP_SERVER_MAX_IN_FLIGHT: 32, within 1..1024.
size_t http_server_max_in_flight();
// ZORV_HTTP_SERVER_SHUTDOWN_GRACE_MS: 5000, at most 60000.
std::chrono::milliseconds http_server_shutdown_grace();

// Takes a slot below the cap with compare-and-swap; false at the cap.
bool admit_in_flight(std::atomic<size_t>& in_flight, size_t max_in_flight);

// Clears the stop flag, then installs the SIGINT/SIGTERM handler once per
// process: a signal that came before this listen is forgotten.
void arm_http_server_stop();
bool http_server_stop_requested();

// Polls every 10 ms until the count is 0 (true) or the grace period read
// now has passed (false).
bool wait_for_in_flight_drain(const std::atomic<size_t>& in_flight);

}  // namespace zorv
