// Semantic Versioning 2.0.0 syntax, read just far enough to tell an exact
// stable version from a pre-release, build metadata or anything else.
#include "main/exact_version.hpp"

#include <cstdint>
#include <optional>

namespace zorv {

namespace {

// Accepts one exact stable version and returns it in plain MAJOR.MINOR.PATCH form, or returns one
// of two refusal texts. The parser cuts off the build part, then the pre-release part, and reads
// three numbers from what is left. The suffixes are checked for syntax even though they are
// refused in the end, because that decides which text the user gets: this one for malformed input,
// the next for a well-formed version with a suffix.
constexpr std::string_view not_exact = "use an exact stable version such as 1.2.4 (ranges are unsupported)";
constexpr std::string_view not_stable =
    "prerelease and build-metadata versions are unsupported; use an exact stable release";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric part: digits without a leading zero, within 64 bits.
std::optional<uint64_t> read_number(std::string_view text) {
    // A lone "0" passes, while "01" and an empty part do not.
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests for overflow before multiplying. With value 1844674407370955161 the digit 5 still
        // fits and gives UINT64_MAX, but for 6 the bound drops to 1844674407370955160 and the
        // number is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Dot-separated non-empty identifiers; pre-release numbers may not have
// leading zeros, build metadata may.
bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // Catches "a..b" and also a trailing dot: after "a." the start equals the text size, which
        // substr allows, and the part is empty.
        if (part.empty()) return false;
        bool numeric = true;
        for (char c : part) {
            if (!is_identifier_char(c)) return false;
            numeric = numeric && is_digit(c);
        }
        // "rc.01" fails as a pre-release but passes as build metadata; "01a" passes in both
        // because it is not all digits.
        if (numeric && numeric_without_leading_zero && part.size() > 1 && part.front() == '0') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

}  // namespace

Result<std::string, std::string> parse_exact_stable_version(std::string_view text) {
    if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    // The plus is searched first because build metadata may contain a dash: "1.2.3+a-b" has build
    // "a-b" and no pre-release.
    size_t plus = text.find('+');
    std::string_view build = plus == std::string_view::npos ? std::string_view{} : text.substr(plus + 1);
    std::string_view before_build = text.substr(0, plus);
    size_t dash = before_build.find('-');
    std::string_view pre = dash == std::string_view::npos ? std::string_view{} : before_build.substr(dash + 1);
    std::string_view core = before_build.substr(0, dash);

    std::optional<uint64_t> numbers[3];
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        size_t dot = i < 2 ? core.find('.', start) : core.size();
        if (dot == std::string_view::npos) return fail(std::string(not_exact));
        numbers[i] = read_number(core.substr(start, dot - start));
        if (!numbers[i]) return fail(std::string(not_exact));
        start = dot + 1;
    }
    // The test is on the separator, not on the suffix being non-empty, so "1.2.3-" counts as
    // malformed while "1.2.3-rc.1" gets the not_stable text below.
    if (dash != std::string_view::npos && !valid_identifiers(pre, true)) return fail(std::string(not_exact));
    if (plus != std::string_view::npos && !valid_identifiers(build, false)) return fail(std::string(not_exact));
    if (dash != std::string_view::npos || plus != std::string_view::npos) return fail(std::string(not_stable));
    return std::to_string(*numbers[0]) + "." + std::to_string(*numbers[1]) + "." + std::to_string(*numbers[2]);
}

}  // namespace zorv
