// The strict standard parsers do not take 128-bit integers or a leading
// "+", so the integer readers are written out here; floats go through the
// number reader the conversion builtins use.
#include "benchmarks/metric_lines.hpp"

#include <charconv>

#include "builtins/numbers.hpp"

namespace zorv {

namespace {

// Why an integer text did not parse, in the words of the messages.
std::optional<std::string> integer_problem(std::string_view digits) {
    // Callers strip the sign first, so a lone "+" ends up here as empty text.
    if (digits.empty()) return "cannot parse integer from empty string";
    for (char c : digits) {
        if (c < '0' || c > '9') return "invalid digit found in string";
    }
    return std::nullopt;
}

// The sign is removed by hand because from_chars does not accept "+". A "-" stays in place and is
// reported as an invalid digit.
Result<uint64_t, std::string> parse_count(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (auto problem = integer_problem(digits)) return fail(std::move(*problem));
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The only error left to test: the check above already ensured at least one digit and nothing
    // but digits.
    if (ec == std::errc::result_out_of_range) return fail(std::string("number too large to fit in target type"));
    return value;
}

// Digits are subtracted from a running negative value, so the smallest 128-bit value can be read
// without overflow. The sign is applied at the end.
Result<__int128, std::string> parse_checksum(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (auto problem = integer_problem(digits)) return fail(std::move(*problem));
    // Accumulated on the negative side, which holds one more value.
    constexpr __int128 kMin = static_cast<__int128>(static_cast<unsigned __int128>(1) << 127);
    __int128 value = 0;
    for (char c : digits) {
        int digit = c - '0';
        // Tests before multiplying, because signed overflow is undefined. Division rounds toward
        // zero, which makes the bound exact. In 8 bits, with a minimum of -128 and value -12:
        // digit 8 gives the bound -12 and passes, reaching -128; digit 9 gives -11 and is refused.
        if (value < (kMin + digit) / 10) {
            return fail(std::string(negative ? "number too small to fit in target type"
                                             : "number too large to fit in target type"));
        }
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The minimum has no positive counterpart, so negating it would overflow. Without a "-" this
    // magnitude is one too large.
    if (value == kMin) return fail(std::string("number too large to fit in target type"));
    return -value;
}

std::string not_found(std::string_view what, std::string_view key) {
    return std::string(what) + " '" + std::string(key) + "' not found in output";
}

std::string invalid(std::string_view what, std::string_view kind, std::string_view key, std::string_view value,
                    std::string_view reason) {
    return std::string(what) + " '" + std::string(key) + "' had invalid " + std::string(kind) + " value '" +
           std::string(value) + "': " + std::string(reason);
}

// Empty text and malformed text are both refused by the float reader; they are told apart here
// only for the message.
Result<double, std::string> parse_number(std::string_view key, std::string_view value) {
    if (auto number = parse_decimal_float(value)) return *number;
    return fail(invalid("Metric", "numeric", key, value,
                        value.empty() ? "cannot parse float from empty string" : "invalid float literal"));
}

}  // namespace

// The result is a view into `text`, which must outlive it. A line splits at its first "=", so
// "K=a=b" yields "a=b" for K; lines without "=" are skipped.
std::optional<std::string_view> find_metric_value(std::string_view text, std::string_view key) {
    size_t start = 0;
    // The bound includes text.size() because a text ending in a newline leaves `start` exactly
    // there. That last line is empty, and the search then stops at the `npos` test.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        line = trim_unicode_space(line);
        if (size_t equals = line.find('='); equals != std::string_view::npos) {
            if (trim_unicode_space(line.substr(0, equals)) == key) return trim_unicode_space(line.substr(equals + 1));
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

// Tells a missing key from a bad value: the first gives "not found in output", the second quotes
// the value with the parser's reason.
Result<uint64_t, std::string> read_count_metric(std::string_view text, std::string_view key) {
    auto value = find_metric_value(text, key);
    if (!value) return fail(not_found("Metric", key));
    auto count = parse_count(*value);
    if (!count) return fail(invalid("Metric", "integer", key, *value, count.error()));
    return *count;
}

Result<double, std::string> read_number_metric(std::string_view text, std::string_view key) {
    auto value = find_metric_value(text, key);
    if (!value) return fail(not_found("Metric", key));
    return parse_number(key, *value);
}

// An absent key is a success holding an empty optional, so callers must check the result and then
// the optional inside it.
Result<std::optional<double>, std::string> read_optional_number_metric(std::string_view text, std::string_view key) {
    auto value = find_metric_value(text, key);
    if (!value) return std::optional<double>();
    auto number = parse_number(key, *value);
    if (!number) return fail(std::move(number).error());
    return std::optional<double>(*number);
}

Result<__int128, std::string> read_checksum_metric(std::string_view text, std::string_view key) {
    auto value = find_metric_value(text, key);
    if (!value) return fail(not_found("Checksum", key));
    auto checksum = parse_checksum(*value);
    if (!checksum) return fail(invalid("Checksum", "integer", key, *value, checksum.error()));
    return *checksum;
}

std::string checksum_text(__int128 value) {
    // Negated as unsigned, since the smallest value has no positive signed form; the wraparound
    // yields its magnitude, 2^127.
    unsigned __int128 magnitude = value < 0 ? -static_cast<unsigned __int128>(value) : value;
    std::string digits;
    // Digits come out lowest first and are inserted at the front: 120 builds "0", "20", "120". The
    // body runs at least once, so zero prints as "0" and not as empty text.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits.insert(digits.begin(), '-');
    return digits;
}

}  // namespace zorv
