// A provider's Retry-After header as a delay in milliseconds: delta
// seconds, or an RFC 2822 date-time (the usual HTTP date with GMT among
// them) measured from now.
#include "interpreter/native_functions/http/ai/retry_after.hpp"

#include <date/date.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "support/ascii_case.hpp"
#include "builtins/numbers.hpp"

namespace zorv {
namespace {

constexpr int64_t kMaxMs = std::numeric_limits<int64_t>::max();

// Splits at runs of blanks, and keeps the comma after a day name apart.
std::vector<std::string> date_tokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::string current;
    // Ends the token being built. An empty one is dropped, which is why a run of blanks yields no
    // empty tokens. The clear after the move puts the string back into a known empty state.
    auto flush = [&] {
        if (!current.empty()) tokens.push_back(std::move(current));
        current.clear();
    };
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            flush();
        } else if (c == ',') {
            flush();
            // The comma is a token of its own, with or without a blank after it. "Sun, 06 Nov 1994
            // 08:49:37 GMT" gives seven tokens: the day name, the comma and the five that
            // parse_rfc2822_date_time expects after them.
            tokens.emplace_back(",");
        } else {
            current.push_back(c);
        }
    }
    flush();
    return tokens;
}

// Accepts plain digits only, so a sign or a blank refuses the text. Callers here allow at most
// four digits, which keeps the int from overflowing; a much larger max_len would need a wider
// type.
std::optional<int> digits_value(std::string_view text, size_t min_len, size_t max_len) {
    if (text.size() < min_len || text.size() > max_len) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Matches three-letter names in any case and counts from 1, as date::month does: "NOV" gives 11,
// while "November" gives nothing.
std::optional<unsigned> month_number(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
    std::string lower = ascii_lower_text(name);
    for (size_t i = 0; i < kMonths.size(); ++i) {
        if (lower == kMonths[i]) return static_cast<unsigned>(i + 1);
    }
    return std::nullopt;
}

// Sunday is 0, the same numbering as date::weekday::c_encoding, which the result is compared with.
std::optional<unsigned> weekday_number(std::string_view name) {
    static constexpr std::array<std::string_view, 7> kDays = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    std::string lower = ascii_lower_text(name);
    for (size_t i = 0; i < kDays.size(); ++i) {
        if (lower == kDays[i]) return static_cast<unsigned>(i);
    }
    return std::nullopt;
}

// The zone's offset east of UTC in minutes: +hhmm / -hhmm or a named zone.
std::optional<int> zone_offset_minutes(std::string_view zone) {
    if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
        auto hours = digits_value(zone.substr(1, 2), 2, 2);
        auto minutes = digits_value(zone.substr(3, 2), 2, 2);
        if (!hours || !minutes || *minutes > 59) return std::nullopt;
        // "-0530" gives 5 * 60 + 30 = 330, returned as -330.
        int offset = *hours * 60 + *minutes;
        return zone[0] == '-' ? -offset : offset;
    }
    std::string lower = ascii_lower_text(zone);
    if (lower == "gmt" || lower == "ut" || lower == "utc" || lower == "z") return 0;
    if (lower == "edt") return -4 * 60;
    if (lower == "est" || lower == "cdt") return -5 * 60;
    if (lower == "cst" || lower == "mdt") return -6 * 60;
    if (lower == "mst" || lower == "pdt") return -7 * 60;
    if (lower == "pst") return -8 * 60;
    // An unknown zone refuses the whole date; taking it as UTC could shift the delay by hours.
    return std::nullopt;
}

// HH:MM or HH:MM:SS as seconds of the day.
std::optional<int> time_of_day_seconds(std::string_view text) {
    std::array<int, 3> parts{0, 0, 0};
    size_t count = 0;
    size_t start = 0;
    while (count < 3) {
        size_t colon = text.find(':', start);
        // When no colon is left, npos is passed as the length, which makes substr take the rest of
        // the text.
        auto part = digits_value(text.substr(start, colon == std::string_view::npos ? colon : colon - start), 2, 2);
        if (!part) return std::nullopt;
        parts[count++] = *part;
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    // At least hours and minutes are needed. Second 60 is let through for leap seconds, so
    // 23:59:60 gives 86400, the start of the next day.
    if (count < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 60) return std::nullopt;
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

}  // namespace

std::optional<std::chrono::sys_time<std::chrono::seconds>> parse_rfc2822_date_time(std::string_view text) {
    std::vector<std::string> tokens = date_tokens(text);
    std::optional<unsigned> named_weekday;
    size_t at = 0;
    if (tokens.size() >= 2 && tokens[1] == ",") {
        named_weekday = weekday_number(tokens[0]);
        if (!named_weekday) return std::nullopt;
        at = 2;
    }
    // Exactly five tokens must remain after the optional day name, so further words at the end
    // refuse the text.
    if (tokens.size() != at + 5) return std::nullopt;
    auto day = digits_value(tokens[at], 1, 2);
    auto month = month_number(tokens[at + 1]);
    auto year = digits_value(tokens[at + 2], 4, 4);
    auto seconds = time_of_day_seconds(tokens[at + 3]);
    auto offset = zone_offset_minutes(tokens[at + 4]);
    if (!day || !month || !year || !seconds || !offset) return std::nullopt;
    date::year_month_day ymd{date::year{*year}, date::month{*month}, date::day{static_cast<unsigned>(*day)}};
    // Refuses dates such as 31 Feb. This must come before the conversion to sys_days, which gives
    // no dependable day for an invalid date.
    if (!ymd.ok()) return std::nullopt;
    date::sys_days days{ymd};
    // A day name that contradicts the date refuses the text: 06 Nov 1994 was a Sunday, so "Mon"
    // fails there.
    if (named_weekday && date::weekday{days}.c_encoding() != *named_weekday) return std::nullopt;
    // The clock reading as written, not yet UTC. Subtracting the offset corrects it: 08:00 at
    // -0500 is 08:00 minus -300 minutes, which is 13:00 UTC.
    auto local = std::chrono::sys_time<std::chrono::seconds>{days.time_since_epoch()} + std::chrono::seconds{*seconds};
    return local - std::chrono::minutes{*offset};
}

std::optional<int64_t> retry_after_ms(std::string_view header_value, std::chrono::system_clock::time_point now) {
    std::string_view trimmed = trim_unicode_space(header_value);
    // The plain number is tried first; only text that is not one is read as a date.
    if (auto seconds = parse_decimal_int(trimmed)) {
        if (*seconds <= 0) return 0;
        // The comparison is made before multiplying, since the product itself could overflow. The
        // limit is 9223372036854775 seconds; below it 120 simply becomes 120000.
        return *seconds > kMaxMs / 1000 ? kMaxMs : *seconds * 1000;
    }
    auto when = parse_rfc2822_date_time(trimmed);
    if (!when) return std::nullopt;
    // In milliseconds: nanosecond time points cannot span a far-off year.
    auto delay = std::chrono::time_point_cast<std::chrono::milliseconds>(*when) -
                 std::chrono::time_point_cast<std::chrono::milliseconds>(now);
    // With now at 12:00:00.250, a date of 12:00:10 gives 9750. A date already past gives 0 and not
    // a negative wait.
    return delay.count() > 0 ? delay.count() : 0;
}

}  // namespace zorv
