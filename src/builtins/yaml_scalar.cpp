// Plain YAML scalars under the core schema: null, booleans, decimal, 0x and
// 0o integers, decimal floats and the .inf/.nan words; everything else is
// text.
#include "builtins/yaml_scalar.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zorv {
namespace {

// Compares against the character range itself, so the locale has no say and a negative char is
// simply not a digit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool one_of(std::string_view text, std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) {
        if (text == word) return true;
    }
    return false;
}

// Digits of the given base, all of them, into an unsigned value.
bool read_unsigned(std::string_view digits, int base, uint64_t& out) {
    if (digits.empty()) return false;
    // from_chars reports success when it stops early, so the end pointer is checked too: "1G" in
    // base 16 reads 1 and is refused at the G. Overflow sets ec instead.
    auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), out, base);
    return parsed.ec == std::errc{} && parsed.ptr == digits.data() + digits.size();
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_float_syntax(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t whole = 0;
    size_t fraction = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++whole;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++fraction;
    }
    // At least one digit is needed on either side of the point: "." and "+" fail, while "1." and
    // ".5" pass.
    if (whole == 0 && fraction == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponent = 0;
        while (i < text.size() && is_digit(text[i])) ++i, ++exponent;
        // An exponent mark without digits, as in "1e" or "1e+", leaves the whole text a string.
        if (exponent == 0) return false;
    }
    return i == text.size();
}

YamlScalar make_float(double value) {
    YamlScalar scalar;
    scalar.kind = YamlScalarKind::Float;
    scalar.float_value = value;
    return scalar;
}

// Integers: the sign decides between the unsigned and the negative form;
// a value out of range falls through to the float reading.
bool resolve_integer(std::string_view text, YamlScalar& scalar) {
    // Read from the full text, because body loses its sign below.
    bool negative = !text.empty() && text[0] == '-';
    std::string_view body = text;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
    uint64_t magnitude = 0;
    bool read = false;
    // The size test sends a bare "0x" to the decimal branch, where the x fails the digit check.
    // The sign is already gone, so "-0x10" gives -16.
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o')) {
        read = read_unsigned(body.substr(2), body[1] == 'x' ? 16 : 8, magnitude);
    } else {
        bool digits = !body.empty();
        for (char c : body) digits = digits && is_digit(c);
        read = digits && read_unsigned(body, 10, magnitude);
    }
    if (!read) return false;
    if (!negative) {
        scalar.kind = YamlScalarKind::Unsigned;
        scalar.unsigned_value = magnitude;
        return true;
    }
    // INT64_MIN has a magnitude one above INT64_MAX: 9223372036854775808 still fits,
    // 9223372036854775809 does not.
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return false;
    scalar.kind = magnitude == 0 ? YamlScalarKind::Unsigned : YamlScalarKind::Negative;
    // Subtracting in unsigned arithmetic wraps, so 5 becomes 2^64 - 5 and casts to -5; negating a
    // signed value would overflow at 2^63.
    scalar.negative_value = magnitude == 0 ? 0 : static_cast<int64_t>(0 - magnitude);
    return true;
}

}  // namespace

YamlScalar resolve_plain_yaml_scalar(std::string_view text) {
    YamlScalar scalar;
    if (one_of(text, {"", "~", "null", "Null", "NULL"})) {
        scalar.kind = YamlScalarKind::Null;
        return scalar;
    }
    if (one_of(text, {"true", "True", "TRUE", "false", "False", "FALSE"})) {
        scalar.kind = YamlScalarKind::Bool;
        scalar.boolean = text[0] == 't' || text[0] == 'T';
        return scalar;
    }
    // A refused integer leaves scalar untouched, so the last return still yields the String kind.
    if (resolve_integer(text, scalar)) return scalar;
    if (one_of(text, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"})) return make_float(INFINITY);
    if (one_of(text, {"-.inf", "-.Inf", "-.INF"})) return make_float(-INFINITY);
    if (one_of(text, {".nan", ".NaN", ".NAN"})) return make_float(NAN);
    if (is_float_syntax(text)) {
        // The syntax check has to come first, since strtod alone would also take words such as
        // "inf". The string copy supplies the terminating null.
        std::string_view number = text[0] == '+' ? text.substr(1) : text;
        return make_float(std::strtod(std::string(number).c_str(), nullptr));
    }
    return scalar;
}

std::string yaml_float_text(double value) {
    if (std::isnan(value)) return ".nan";
    if (std::isinf(value)) return value > 0 ? ".inf" : "-.inf";
    char buf[32];
    auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    std::string text(buf, end);
    // A whole value such as 3 prints without a point and would read back as an integer, so it
    // becomes "3.0".
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace zorv
