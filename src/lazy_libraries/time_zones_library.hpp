#pragma once
// The time-zone rules' table: the calendar library's tz database reader.
// Only format_date_tz opens it.
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorv {

struct TimeZonesLibrary {
    // The UTC offset in seconds of the system tzdata zone with exactly this
    // name at an instant; nothing when there is no such zone.
    std::optional<int64_t> (*zone_offset)(std::string_view zone, int64_t seconds);
};

}  // namespace zorv

extern "C" const void* zorv_lazy_time_zones() __attribute__((weak));
