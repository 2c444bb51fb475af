/*
 * Converts between epoch seconds and calendar text, and shortens durations to a number with a
 * unit. Formatting cuts the timestamp to whole seconds, splits them into a date, a second of the
 * day and a weekday, and then fills the template; the zone variant shifts the seconds by the
 * zone's offset before the split. Parsing goes the other way: a scanner reads the digits, the date
 * is checked, and then it becomes a day count. The day arithmetic trusts its input, so the checks
 * must stay ahead of it. Parse faults travel as short phrases that the public functions wrap into
 * full messages.
 */
#include "builtins/dates.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>

#include "lazy_libraries/loader.hpp"
#include "lazy_libraries/time_zones_library.hpp"

namespace zorv {

namespace {

// Both directions keep to these years: calendar_time checks them when formatting, checked_date
// when parsing.
constexpr int64_t kMinYear = -262143;
constexpr int64_t kMaxYear = 262142;
constexpr int64_t kSecondsPerDay = 86400;
constexpr std::string_view kNotFinite = "Invalid timestamp: value must be a finite number";
constexpr std::string_view kOutOfRange = "Invalid timestamp: value is out of supported range";

// The parse faults, worded as the date messages quote them.
constexpr std::string_view kFaultRange = "input is out of range";
constexpr std::string_view kFaultInvalid = "input contains invalid characters";
constexpr std::string_view kFaultShort = "premature end of input";
constexpr std::string_view kFaultLong = "trailing input";

// Years run through zero, so year 0 comes right before year 1, and is_leap counts it as a leap
// year.
struct CivilDate {
    int64_t year;
    int64_t month;  // 1..12
    int64_t day;    // 1..31
};

// Division rounded down, where C++ cuts toward zero. Times before 1970 depend on it: floor_div(-1,
// 86400) is -1, so second -1 falls on the day before the epoch and not on day 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 to the proleptic Gregorian date (era arithmetic in
// 64 bits, so every year of the supported range is exact).
CivilDate civil_from_days(int64_t days) {
    // Moves the origin to 0000-03-01. With years starting in March the leap day is the last day of
    // its year, so month lengths before it never shift.
    int64_t z = days + 719468;
    // The calendar repeats after 400 years, which are 146097 days; doe is then 0..146096 even for
    // negative days.
    int64_t era = floor_div(z, 146097);
    int64_t doe = z - era * 146097;
    // The corrections take out the leap days, so that dividing by 365 gives the year 0..399 of the
    // era. On doe 1460, the leap day that ends the fourth year, (1460 - 1) / 365 is still 3.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. For day 0 of the epoch doy is 306, so mp is 10, day is 1 and
    // month is 1.
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year that began before them, so they need one
    // year added: 369 + 4 * 400 + 1 is 1970.
    return CivilDate{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The inverse of civil_from_days. It does not check the date, so callers pass one that
// checked_date has accepted. 2000-03-01 gives era 5 and doe 0, hence 730485 - 719468 = 11017.
int64_t days_from_civil(const CivilDate& date) {
    int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    int64_t era = floor_div(y, 400);
    int64_t yoe = y - era * 400;
    int64_t mp = date.month > 2 ? date.month - 3 : date.month + 9;
    // (153 * mp + 2) / 5 is the number of days before month mp, counted from March: 0, 31, 61 and
    // so on.
    int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool is_leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int64_t days_in_month(int64_t year, int64_t month) {
    static constexpr std::array<int64_t, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be 1..12, because it indexes the table directly.
    return month == 2 && is_leap(year) ? 29 : kDays[static_cast<size_t>(month - 1)];
}

// Steps 1 to 3 of turning a timestamp into a calendar time: whole seconds,
// cut toward zero.
Result<int64_t, std::string> whole_seconds(double timestamp) {
    if (!std::isfinite(timestamp)) return fail(std::string(kNotFinite));
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (std::fabs(timestamp) > kLimit) return fail(std::string(kOutOfRange));
    double cut = std::trunc(timestamp);
    // INT64_MAX has no exact double, so 2^63 itself gets past the check above. Casting it would be
    // undefined, so it is clamped here; -2^63 fits and is cast as usual.
    if (cut >= kLimit) return INT64_MAX;
    return static_cast<int64_t>(cut);
}

// One instant split up for the template; second_of_day is 0..86399.
struct CalendarTime {
    CivilDate date;
    int64_t second_of_day;
    int64_t weekday;  // 0 is Sunday
};

Result<CalendarTime, std::string> calendar_time(int64_t seconds) {
    int64_t day = floor_div(seconds, kSecondsPerDay);
    // Not negative even before the epoch, since day was rounded down: second -1 gives day -1 and
    // 86399, which is 23:59:59.
    int64_t second_of_day = seconds - day * kSecondsPerDay;
    CivilDate date = civil_from_days(day);
    if (date.year < kMinYear || date.year > kMaxYear) return fail(std::string(kOutOfRange));
    // Day 0 was a Thursday, hence the 4. The added 7 lifts the negative remainder of earlier days:
    // day -1 gives (-1 + 7 + 4) % 7 = 3, a Wednesday.
    int64_t weekday = (day % 7 + 7 + 4) % 7;
    return CalendarTime{date, second_of_day, weekday};
}

std::string two_digits(int64_t n) {
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, "%02d", static_cast<int>(n));
    return buffer;
}

// Years 0 to 9999 get four digits; beyond them a sign is written, as in +12024 or -0001, which is
// also the form scan_year reads back.
std::string year_text(int64_t year) {
    char buffer[32];
    if (year > 9999) {
        std::snprintf(buffer, sizeof buffer, "+%lld", static_cast<long long>(year));
    } else if (year < 0) {
        std::snprintf(buffer, sizeof buffer, "-%04lld", static_cast<long long>(-year));
    } else {
        std::snprintf(buffer, sizeof buffer, "%04lld", static_cast<long long>(year));
    }
    return buffer;
}

// Replaces every non-overlapping occurrence, scanning left to right.
std::string replace_all(const std::string& text, std::string_view token, std::string_view with) {
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    while (true) {
        size_t at = text.find(token, start);
        if (at == std::string::npos) break;
        out.append(text, start, at - start);
        out.append(with);
        // Continues after the token, so replaced text is not searched again in this pass. The
        // token must not be empty, or the loop would never advance.
        start = at + token.size();
    }
    out.append(text, start, std::string::npos);
    return out;
}

std::string fill_template(std::string_view format, const CalendarTime& time) {
    static constexpr std::array<std::string_view, 7> kWeekdays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::string text(format);
    // Matching is case-sensitive, which keeps MM (month) apart from mm (minute). Each pass works
    // on the result of the one before it, so the order of these lines can affect the output.
    text = replace_all(text, "ddd", kWeekdays[static_cast<size_t>(time.weekday)]);
    text = replace_all(text, "YYYY", year_text(time.date.year));
    text = replace_all(text, "MM", two_digits(time.date.month));
    text = replace_all(text, "DD", two_digits(time.date.day));
    text = replace_all(text, "HH", two_digits(time.second_of_day / 3600));
    text = replace_all(text, "mm", two_digits(time.second_of_day / 60 % 60));
    text = replace_all(text, "ss", two_digits(time.second_of_day % 60));
    return text;
}

// A cursor for the date parsers, reporting faults in the date wording.
struct DateScanner {
    std::string_view text;
    size_t pos = 0;

    bool at_end() const { return pos >= text.size(); }
    std::string_view rest() const { return text.substr(pos); }

    // Between `min` and `max` digits.
    Result<int64_t, std::string_view> number(size_t min, size_t max) {
        size_t start = pos;
        int64_t value = 0;
        while (!at_end() && pos - start < max && text[pos] >= '0' && text[pos] <= '9') {
            // Stops before the next step could overflow: up to this bound, value * 10 + 9 still
            // fits in 64 bits.
            if (value > (INT64_MAX - 9) / 10) return fail(kFaultRange);
            value = value * 10 + (text[pos] - '0');
            ++pos;
        }
        // Too few digits is "short" at the end of the text and "invalid" when another character
        // stands in the way. Digits beyond max are left for the next call.
        if (pos - start < min) return fail(at_end() ? kFaultShort : kFaultInvalid);
        return value;
    }

    Status<std::string_view> literal(char expected) {
        if (at_end()) return fail(kFaultShort);
        if (text[pos] != expected) return fail(kFaultInvalid);
        ++pos;
        return Unit{};
    }
};

// "%Y": a signed year of any length, or up to four unsigned digits.
Result<int64_t, std::string_view> scan_year(DateScanner& s) {
    // The sign is what allows more than four digits. "+12024-01-05" parses, while "12024-01-05"
    // reads 1202 and then fails on the 4 where a dash is due.
    if (!s.at_end() && (s.text[s.pos] == '+' || s.text[s.pos] == '-')) {
        bool negative = s.text[s.pos] == '-';
        ++s.pos;
        auto digits = s.number(1, SIZE_MAX);
        if (!digits) return digits;
        return negative ? -*digits : *digits;
    }
    return s.number(1, 4);
}

Result<CivilDate, std::string_view> checked_date(int64_t year, int64_t month, int64_t day) {
    // Must come before the next line, since days_in_month indexes its table by month.
    if (month < 1 || month > 12 || day < 1 || day > 31) return fail(kFaultRange);
    if (year < kMinYear || year > kMaxYear || day > days_in_month(year, month)) return fail(kFaultRange);
    return CivilDate{year, month, day};
}

// Month and day may have one digit, so "2024-2-9" is accepted. Range is checked last, so text
// after the day is reported before a bad month is.
Result<CivilDate, std::string_view> scan_ymd(std::string_view text) {
    DateScanner s{text};
    auto year = scan_year(s);
    if (!year) return fail(year.error());
    if (auto dash = s.literal('-'); !dash) return fail(dash.error());
    auto month = s.number(1, 2);
    if (!month) return fail(month.error());
    if (auto dash = s.literal('-'); !dash) return fail(dash.error());
    auto day = s.number(1, 2);
    if (!day) return fail(day.error());
    if (!s.at_end()) return fail(kFaultLong);
    return checked_date(*year, *month, *day);
}

// Leap seconds are only ever inserted at the end of a UTC day, so a second
// of 60 is real only when the local minute is 23:59 once the offset is undone.
bool is_last_utc_minute(int64_t hour, int64_t minute, int64_t offset_seconds) {
    constexpr int64_t kMinutesPerDay = 24 * 60;
    // Example: 05:29 at +05:30 is 329 - 330 = -1, which wraps to 1439, the last minute of the UTC
    // day. Offsets reach here in whole minutes, so the division loses nothing.
    int64_t utc_minute = (hour * 60 + minute - offset_seconds / 60) % kMinutesPerDay;
    if (utc_minute < 0) utc_minute += kMinutesPerDay;
    return utc_minute == kMinutesPerDay - 1;
}

// Milliseconds since the epoch of an RFC 3339 date-time, rounded toward the
// earlier instant.
Result<int64_t, std::string_view> scan_rfc3339_millis(std::string_view text) {
    DateScanner s{text};
    auto year = s.number(4, 4);
    if (!year) return fail(year.error());
    if (auto dash = s.literal('-'); !dash) return fail(dash.error());
    auto month = s.number(2, 2);
    if (!month) return fail(month.error());
    if (auto dash = s.literal('-'); !dash) return fail(dash.error());
    auto day = s.number(2, 2);
    if (!day) return fail(day.error());
    if (s.at_end()) return fail(kFaultShort);
    char separator = s.text[s.pos];
    if (separator != 'T' && separator != 't' && separator != ' ') return fail(kFaultInvalid);
    ++s.pos;
    auto hour = s.number(2, 2);
    if (!hour) return fail(hour.error());
    if (auto colon = s.literal(':'); !colon) return fail(colon.error());
    auto minute = s.number(2, 2);
    if (!minute) return fail(minute.error());
    if (auto colon = s.literal(':'); !colon) return fail(colon.error());
    auto second = s.number(2, 2);
    if (!second) return fail(second.error());
    int64_t nanos = 0;
    if (!s.at_end() && s.text[s.pos] == '.') {
        ++s.pos;
        size_t digits = 0;
        while (!s.at_end() && s.text[s.pos] >= '0' && s.text[s.pos] <= '9') {
            // Digits after the ninth are read but dropped. The loop below scales shorter fractions
            // up, so ".5" becomes 500000000.
            if (digits < 9) nanos = nanos * 10 + (s.text[s.pos] - '0');
            ++digits;
            ++s.pos;
        }
        if (digits == 0) return fail(s.at_end() ? kFaultShort : kFaultInvalid);
        for (size_t i = digits; i < 9; ++i) nanos *= 10;
    }
    if (s.at_end()) return fail(kFaultShort);
    int64_t offset = 0;
    char zone = s.text[s.pos];
    if (zone == 'Z' || zone == 'z') {
        ++s.pos;
    } else if (zone == '+' || zone == '-') {
        ++s.pos;
        auto offset_hours = s.number(2, 2);
        if (!offset_hours) return fail(offset_hours.error());
        if (auto colon = s.literal(':'); !colon) return fail(colon.error());
        auto offset_minutes = s.number(2, 2);
        if (!offset_minutes) return fail(offset_minutes.error());
        // Bounds the offset's size before the sign is applied, so it stays within a day either
        // way.
        if (*offset_hours > 23 || *offset_minutes > 59) return fail(kFaultRange);
        offset = (*offset_hours * 3600 + *offset_minutes * 60) * (zone == '-' ? -1 : 1);
    } else {
        return fail(kFaultInvalid);
    }
    if (!s.at_end()) return fail(kFaultLong);
    // Clock ranges wait until the whole text has been read, so a malformed text is reported as
    // such first.
    if (*hour > 23 || *minute > 59 || *second > 60) return fail(kFaultRange);
    if (*second == 60 && !is_last_utc_minute(*hour, *minute, offset)) return fail(kFaultRange);
    auto date = checked_date(*year, *month, *day);
    if (!date) return fail(date.error());
    // A leap second (60) counts as the first second of the next minute.
    int64_t seconds = days_from_civil(*date) * kSecondsPerDay + *hour * 3600 + *minute * 60 + *second - offset;
    // The fraction always adds forward from the whole second, so cutting it rounds down before
    // 1970 too: 23:59:59.9996 on the last day of 1969 gives -1000 + 999 = -1.
    return seconds * 1000 + nanos / 1'000'000;
}

std::string fixed_text(double value, int decimals) {
    if (std::isnan(value)) return "NaN";
    // Holds the widest double: 309 digits before the point plus a sign and the few decimals asked
    // for here.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

}  // namespace

Result<std::string, std::string> format_date_value(std::string_view format, double timestamp) {
    auto seconds = whole_seconds(timestamp);
    if (!seconds) return fail(std::move(seconds).error());
    auto time = calendar_time(*seconds);
    if (!time) return fail(std::move(time).error());
    return fill_template(format, *time);
}

Result<std::string, std::string> format_date_tz_value(std::string_view format, std::string_view zone,
                                                      double timestamp) {
    auto seconds = whole_seconds(timestamp);
    if (!seconds) return fail(std::move(seconds).error());
    // The zone rules run in the time_zones library, opened by the first zone asked for.
    auto library = lazy_library<TimeZonesLibrary>("time_zones", zorv_lazy_time_zones);
    if (!library) return fail(std::move(library).error());
    std::optional<int64_t> zone_offset = (*library)->zone_offset(zone, *seconds);
    if (!zone_offset) return fail("Invalid time zone: " + std::string(zone));
    // Called for its range check alone: an instant outside the supported years in UTC is refused
    // even if the local date would fall inside them.
    auto utc = calendar_time(*seconds);
    if (!utc) return fail(std::move(utc).error());
    int64_t offset = *zone_offset;
    // Tests for overflow by subtracting from the limits, as adding first would be undefined on
    // overflow.
    if ((offset > 0 && *seconds > INT64_MAX - offset) || (offset < 0 && *seconds < INT64_MIN - offset)) {
        return fail(std::string(kOutOfRange));
    }
    auto local = calendar_time(*seconds + offset);
    if (!local) return fail(std::move(local).error());
    return fill_template(format, *local);
}

Result<double, std::string> parse_date_value(std::string_view date, std::string_view format) {
    if (format != "YYYY-MM-DD") {
        return fail("parse_date failed: unsupported format '" + std::string(format) + "' (expected 'YYYY-MM-DD')");
    }
    auto parsed = scan_ymd(date);
    if (!parsed) {
        return fail("parse_date failed: '" + std::string(date) + "' does not match format 'YYYY-MM-DD' (" +
                    std::string(parsed.error()) + ")");
    }
    // Seconds stay far below 2^53 for the supported years, so the double is exact.
    return static_cast<double>(days_from_civil(*parsed) * kSecondsPerDay);
}

Result<double, std::string> parse_datetime_value(std::string_view text) {
    auto millis = scan_rfc3339_millis(text);
    if (!millis) {
        return fail("parse_datetime failed: '" + std::string(text) + "' is not RFC 3339 (" +
                    std::string(millis.error()) + ")");
    }
    return static_cast<double>(*millis) / 1000.0;
}

// The unit is picked before rounding, so 999.999 prints as "1000.00ms". NaN and negative values
// fail all three comparisons and end up in nanoseconds.
std::string format_duration_text(double milliseconds) {
    if (milliseconds >= 1000) return fixed_text(milliseconds / 1000, 2) + "s";
    if (milliseconds >= 1) return fixed_text(milliseconds, 2) + "ms";
    if (milliseconds >= 0.001) return fixed_text(milliseconds * 1000, 2) + "\u03bcs";
    return fixed_text(milliseconds * 1'000'000, 0) + "ns";
}

}  // namespace zorv
