#pragma once
// Bodies of the date and duration builtins: formatting timestamps (seconds
// since the epoch, proleptic Gregorian calendar, IANA zones from the system
// tzdata), parsing YYYY-MM-DD dates and RFC 3339 date-times, and durations
// in milliseconds as short texts.
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

// The template with ddd, YYYY, MM, DD, HH, mm and ss replaced (in that
// order) by the UTC calendar time of the timestamp; fails for a timestamp
// that is not finite or outside the supported years.
Result<std::string, std::string> format_date_value(std::string_view format, double timestamp);
// The same in the named zone's local time.
Result<std::string, std::string> format_date_tz_value(std::string_view format, std::string_view zone,
                                                      double timestamp);
// Midnight UTC of the date, in seconds; the format must be "YYYY-MM-DD".
Result<double, std::string> parse_date_value(std::string_view date, std::string_view format);
// The instant of an RFC 3339 text in seconds, at millisecond precision.
Result<double, std::string> parse_datetime_value(std::string_view text);
// 1.50s, 999.00ms, 500.00μs or 0ns style texts.
std::string format_duration_text(double milliseconds);

}  // namespace zorv
