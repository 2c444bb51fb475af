#pragma once
// Bodies of the clock builtins. The monotonic readings count from an origin
// that each of `time_ns`, `time_us` and `performance_now` takes at its own
// first call in the process.
#include <cstdint>
#include <string>

namespace zorv {

// Whole UTC seconds since the epoch, as a Float without fraction.
double now_seconds();
// Whole seconds since the epoch; 0 before it.
int64_t unix_time_seconds();
// Milliseconds since the epoch (truncated); 0 before it.
int64_t current_timestamp_millis();
// "%Y-%m-%dT%H:%M:%SZ" of the current UTC time.
std::string now_utc_iso();
double monotonic_nanos();
double monotonic_micros();
double performance_now_ms();

}  // namespace zorv
