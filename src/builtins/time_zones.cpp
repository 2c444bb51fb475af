// Zone offsets from the system tzdata, through the calendar library: the
// time_zones library's one entry.
#include <date/tz.h>

#include <exception>

#include "lazy_libraries/time_zones_library.hpp"

namespace zorv {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// The zone of the system tzdata with exactly this name.
const date::time_zone* find_zone(std::string_view name) {
    if (name.empty()) return nullptr;
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The zone's UTC offset in seconds at an instant. Instants beyond the
// calendar library's own years are moved by whole 400-year cycles, which
// repeat the Gregorian calendar exactly, so repeating rules still apply.
int64_t offset_in(const date::time_zone& zone, int64_t seconds) {
    constexpr int64_t kCycle = 146097 * kSecondsPerDay;
    constexpr int64_t kSafe = 75 * kCycle;  // about 30,000 years either side
    if (seconds > kSafe) seconds -= ((seconds - kSafe) / kCycle + 1) * kCycle;
    if (seconds < -kSafe) seconds += ((-kSafe - seconds) / kCycle + 1) * kCycle;
    try {
        date::sys_seconds instant{std::chrono::seconds(seconds)};
        return zone.get_info(instant).offset.count();
    } catch (const std::exception&) {
        return 0;
    }
}

std::optional<int64_t> zone_offset(std::string_view zone, int64_t seconds) {
    const date::time_zone* found = find_zone(zone);
    if (found == nullptr) return std::nullopt;
    return offset_in(*found, seconds);
}

const TimeZonesLibrary kTimeZonesLibrary{zone_offset};

}  // namespace
}  // namespace zorv

extern "C" const void* zorv_lazy_time_zones() { return &zorv::kTimeZonesLibrary; }
