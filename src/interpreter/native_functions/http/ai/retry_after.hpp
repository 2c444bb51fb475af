#pragma once
// Retry-After as the AI error values report it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorv {

// An RFC 2822 date-time (optional day name, day, month name, four-digit
// year, HH:MM[:SS], numeric or named zone) as a UTC time point.
std::optional<std::chrono::sys_time<std::chrono::seconds>> parse_rfc2822_date_time(std::string_view text);

// The delay a Retry-After value asks for, in milliseconds from `now`: delta
// seconds (negative counts as 0, saturating) or a date-time (0 when past);
// nothing for any other text.
std::optional<int64_t> retry_after_ms(std::string_view header_value, std::chrono::system_clock::time_point now);

}  // namespace zorv
