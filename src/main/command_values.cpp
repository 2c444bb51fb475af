// Strict readers for command-line values: no hex, no blanks, no digit
// separators, and nothing beyond the field's type.
#include "main/command_values.hpp"

#include <cstdlib>
#include <limits>

#include "support/ascii_digits.hpp"
#include "main/exact_version.hpp"
#include "builtins/native_conversions.hpp"
#include "support/utf8_text.hpp"

namespace zorv::cli {

// An empty result means refusal without a reason; convert_unsigned adds the wording for the user.
std::optional<uint64_t> read_unsigned(std::string_view text, uint64_t max) {
    return parse_unsigned_decimal(text, max);
}

namespace {

// Only the first text is folded, so `lower` must already be in lower case. The length test comes
// first and keeps lower[i] in range. Folding covers ASCII letters alone and does not depend on the
// locale.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// Returns the index of the first non-digit from `at` on, or `at` itself when there is no digit
// there. Callers compare the result with the start to learn whether any digit was read.
size_t skip_digits(std::string_view text, size_t at) {
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at;
}

// digits [. digits] | . digits, then an optional exponent.
bool is_decimal_number(std::string_view text) {
    // For "12.5e3" the index goes to 2 after the whole part, 4 after the fraction and 6 after the
    // exponent, which is the length, so the text is accepted.
    size_t at = skip_digits(text, 0);
    bool digits = at > 0;
    if (at < text.size() && text[at] == '.') {
        size_t fraction = skip_digits(text, at + 1);
        // One side of the point is enough: "5." and ".5" pass, while "." alone leaves digits false
        // and is refused below.
        digits = digits || fraction > at + 1;
        at = fraction;
    }
    if (!digits) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        size_t exponent = skip_digits(text, at);
        // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
        if (exponent == at) return false;
        at = exponent;
    }
    // Anything left over, such as a blank or a unit, makes the whole text invalid.
    return at == text.size();
}

}  // namespace

// Takes off one sign, reads the rest as a word or a number, and puts the sign back at the end. A
// second sign, as in "+-1", stays in the text and fails the grammar, as does a sign with nothing
// after it.
std::optional<double> read_double(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    double value;
    if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
        value = std::numeric_limits<double>::infinity();
    } else if (equals_ignoring_case(text, "nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
    } else if (is_decimal_number(text)) {
        // The grammar is checked above; strtod only converts (overflow reads
        // as infinity, as the number's magnitude says).
        value = std::strtod(std::string(text).c_str(), nullptr);
    } else {
        return std::nullopt;
    }
    // Negating the finished value serves all forms alike: "-inf" becomes negative infinity and
    // "-0" keeps its negative zero.
    return negative ? -value : value;
}

namespace {

Result<ParsedValue, std::string> convert_unsigned(std::string_view word, uint64_t max, std::string_view type) {
    if (auto value = read_unsigned(word, max)) return ParsedValue{*value};
    return fail("is not " + std::string(type));
}

// Words match exactly, including letter case. A hidden choice is accepted like the others; its
// mark is passed on only for building the list in the error text.
Result<ParsedValue, std::string> convert_choice(const ArgSpec& spec, std::string_view word) {
    std::vector<CliListItem> items;
    for (const Choice& choice : spec.choices) {
        if (choice.word == word) return ParsedValue{std::string(word)};
        items.push_back({choice.word, choice.hidden});
    }
    std::string words;
    for (const std::string& listed : parse_cli_list_items(items)) {
        if (!words.empty()) words += ", ";
        words += listed;
    }
    return fail("is not one of: " + words);
}

}  // namespace

// Each case returns either a value or a reason, so no case falls into the next except where two
// labels share a body.
Result<ParsedValue, std::string> convert_value(const ArgSpec& spec, std::string_view word) {
    switch (spec.kind) {
        case ValueKind::Flag:
        case ValueKind::Bool:
            if (word == "true") return ParsedValue{true};
            if (word == "false") return ParsedValue{false};
            return fail(std::string("is not true or false"));
        // Paths are taken byte for byte, without the UTF-8 test that Text gets, since a file name
        // need not be valid UTF-8 on every system.
        case ValueKind::Path:
            return ParsedValue{std::string(word)};
        case ValueKind::Text:
            if (!is_valid_utf8(word)) return fail(std::string("is not valid UTF-8"));
            return ParsedValue{std::string(word)};
        // The limit follows the platform's size_t, though the value is stored as uint64_t, so a
        // later narrowing to size_t loses nothing.
        case ValueKind::Size:
            return convert_unsigned(word, std::numeric_limits<size_t>::max(), "an unsigned size");
        // The bound is inclusive: 65535 is accepted and 65536 is refused here, before it could
        // wrap around in a 16-bit field.
        case ValueKind::U16:
            return convert_unsigned(word, UINT16_MAX, "an unsigned 16-bit integer (0 to 65535)");
        case ValueKind::U32:
            return convert_unsigned(word, UINT32_MAX, "an unsigned 32-bit integer (0 to 4294967295)");
        case ValueKind::U64:
            return convert_unsigned(word, UINT64_MAX, "an unsigned 64-bit integer");
        case ValueKind::Double:
            if (auto value = read_double(word)) return ParsedValue{*value};
            return fail(std::string("is not a number"));
        case ValueKind::Choice:
            return convert_choice(spec, word);
        // The braces give `version` its own scope, which C++ requires when later labels could jump
        // past its initialization.
        case ValueKind::Version: {
            auto version = parse_exact_stable_version(word);
            if (!version) return fail("is refused: " + std::move(version).error());
            return ParsedValue{std::move(version).value()};
        }
    }
    // Reached only by a kind that has no case above.
    return fail(std::string("is not supported"));
}

}  // namespace zorv::cli
