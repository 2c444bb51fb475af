// The string natives with numeric arguments: positions, counts, widths and
// lengths, each read with the family's own messages.
#include <cmath>
#include <limits>
#include <string>

#include "builtins/strings.hpp"
#include "interpreter/native_functions/strings/natives.hpp"

namespace zorv {

namespace {

// Above this a whole-number argument is refused as too large (2^63).
constexpr double kLargestIndexArgument = 9.223372036854776e18;

// "{native}() {parameter} {complaint}", the form of every numeric-argument
// message of the family.
std::string argument_message(std::string_view native, std::string_view parameter, std::string_view complaint) {
    std::string text(native);
    text.append("() ").append(parameter).append(" ").append(complaint);
    return text;
}

// A Float cut toward zero and held to the signed 64-bit range.
int64_t saturating_int(double value) {
    // NaN must be kept out by the caller: it fails both comparisons below and would reach the
    // cast, which is undefined for it.
    double whole = std::trunc(value);
    // As a double this literal rounds up to 2^63, the first value the cast cannot hold; the
    // doubles below it convert exactly.
    if (whole >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (whole <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(whole);
}

// The width of the padding natives or the length of `truncate`: an Int, or
// a finite Float cut toward zero; never negative.
Result<uint64_t, std::string> read_size_argument(const Value& value, std::string_view native,
                                                 std::string_view parameter) {
    int64_t size = 0;
    if (value.is(ValueTag::Int)) {
        size = value.as_int();
    } else if (value.is(ValueTag::Float)) {
        // This also keeps NaN away from saturating_int, which has no answer for it.
        if (!std::isfinite(value.as_float())) return fail(argument_message(native, parameter, "must be finite"));
        size = saturating_int(value.as_float());
    } else {
        return fail(argument_message(native, parameter, "must be a number"));
    }
    // The sign is tested after the cut, so -0.5 has become 0 and is accepted, while -1.0 is
    // refused. Passing this test also means the unsigned conversion keeps the value.
    if (size < 0) return fail(argument_message(native, parameter, "must be greater than or equal to 0"));
    return static_cast<uint64_t>(size);
}

// pad_left and pad_right: the width limit is checked on the width alone,
// before any text is built.
NativeOutcome pad(std::string_view name, std::span<const Value> args, bool left) {
    // The kind of the width is left to read_size_argument, which has a more exact message for it.
    if (args.size() < 3 || !args[0].is(ValueTag::Str) || !args[2].is(ValueTag::Str)) {
        return native_failure(std::string(name) + "() requires 3 arguments: string, width, char");
    }
    auto width = read_size_argument(args[1], name, "width");
    if (!width) return native_failure(std::move(width).error());
    if (auto checked = check_generated_length(name, *width); !checked) return native_failure(std::move(checked).error());
    std::string_view text = args[0].text();
    std::string_view fill = args[2].text();
    // Widths count characters, not bytes, so a two-byte letter fills one place. Text already wide
    // enough comes back as the original value.
    if (utf8_char_count(text) >= *width) return args[0];
    return value_string_from_owned(left ? string_pad_left(text, *width, fill) : string_pad_right(text, *width, fill));
}

}  // namespace

// The position counts from 1, so 2 means args[1]; passing 0 would index before the first argument.
// Unlike read_size_argument, the sign is tested before the fraction is dropped, so -0.5 is refused
// here.
Result<uint64_t, std::string> read_index_argument(std::span<const Value> args, size_t position,
                                                  std::string_view native, std::string_view parameter) {
    // A missing argument gets the same message as one that is not a number.
    if (position > args.size()) return fail(argument_message(native, parameter, "must be a number"));
    const Value& value = args[position - 1];
    double number = 0;
    if (value.is(ValueTag::Int)) {
        number = static_cast<double>(value.as_int());
    } else if (value.is(ValueTag::Float)) {
        number = value.as_float();
    } else {
        return fail(argument_message(native, parameter, "must be a number"));
    }
    // This test has to come first: NaN compares false with both limits below and would otherwise
    // reach the cast.
    if (!std::isfinite(number)) return fail(argument_message(native, parameter, "must be a finite number"));
    if (number < 0) return fail(argument_message(native, parameter, "must be greater than or equal to 0"));
    // The limit itself passes. The largest Int rounds to exactly 2^63 as a double and still fits
    // the unsigned result.
    if (number > kLargestIndexArgument) return fail(argument_message(native, parameter, "is too large"));
    return static_cast<uint64_t>(number);
}

Status<std::string> check_generated_length(std::string_view native, uint64_t length) {
    // The limit is inclusive. Callers pass the planned length, so an oversized request fails
    // before memory is taken for it.
    if (length <= kMaxGeneratedStringLength) return Unit{};
    return fail(std::string(native) + "() output would exceed maximum generated string length " +
                std::to_string(kMaxGeneratedStringLength));
}

// Shared with run_guarded in strings.cpp, so a failed allocation reads the same as a size refused
// in advance.
std::string result_too_large_message(std::string_view native) {
    return std::string(native) + "() result is too large to allocate";
}

Status<std::string> check_result_length(std::string_view native, uint64_t characters, uint64_t input_characters) {
    // A result over the limit is still allowed when it is no longer than its input, so an
    // operation that does not grow an already long string is not refused.
    if (characters <= kMaxGeneratedStringLength || characters <= input_characters) return Unit{};
    return fail(result_too_large_message(native));
}

NativeOutcome native_substring(std::string_view, std::span<const Value> args) {
    if (!is_str_arg(args, 0)) return native_failure("substring() requires a string argument for value");
    auto start = read_index_argument(args, 2, "substring", "start");
    if (!start) return native_failure(std::move(start).error());
    auto end = read_index_argument(args, 3, "substring", "end");
    if (!end) return native_failure(std::move(end).error());
    // Both values are unsigned, so without this test the subtraction below would wrap to a huge
    // count.
    if (*end < *start) return native_failure("substring() end must be greater than or equal to start");
    // The start is turned into a byte offset first, and the count is then taken from there: for
    // "hello" with 1 and 3, rest is "ello" and two characters give "el".
    std::string_view rest = std::string_view(args[0].text()).substr(char_offset(args[0], *start));
    // A piece spanning the whole text gives back the source value itself.
    return text_piece_value(args[0], string_substring(rest, 0, *end - *start));
}

NativeOutcome native_char_at(std::string_view, std::span<const Value> args) {
    if (!is_str_arg(args, 0)) return native_failure("char_at() requires a string argument for value");
    // Checks the kind alone and does not use read_index_argument, so negative and non-finite
    // indexes are not refused here but go on to char_position.
    if (args.size() < 2 || !(args[1].is(ValueTag::Int) || args[1].is(ValueTag::Float))) {
        return native_failure("char_at() index must be a number");
    }
    double index = args[1].is(ValueTag::Int) ? static_cast<double>(args[1].as_int()) : args[1].as_float();
    // The remaining text already begins at the wanted character, hence the index 0 on the next
    // line.
    std::string_view rest = std::string_view(args[0].text()).substr(char_offset(args[0], char_position(index)));
    return value_string_from_str(string_char_at(rest, 0));
}

NativeOutcome native_repeat(std::string_view, std::span<const Value> args) {
    if (!is_str_arg(args, 0)) return native_failure("repeat() requires a string argument for value");
    auto count = read_index_argument(args, 2, "repeat", "count");
    if (!count) return native_failure(std::move(count).error());
    std::string_view text = args[0].text();
    uint64_t characters = utf8_char_count(text);
    uint64_t total = 0;
    // A wrapped product could look small and slip under the limit, so overflow is turned into the
    // largest value, which the check then refuses. Normally 3 characters repeated 4 times give 12.
    if (__builtin_mul_overflow(characters, *count, &total)) total = std::numeric_limits<uint64_t>::max();
    if (auto checked = check_generated_length("repeat", total); !checked) {
        return native_failure(std::move(checked).error());
    }
    if (*count == 1) return args[0];
    return value_string_from_owned(string_repeat(text, *count));
}

// The called name is passed on, so an error from the alias pad_start speaks of pad_start() and not
// of pad_left().
NativeOutcome native_pad_left(std::string_view name, std::span<const Value> args) { return pad(name, args, true); }

NativeOutcome native_pad_right(std::string_view name, std::span<const Value> args) { return pad(name, args, false); }

NativeOutcome native_truncate(std::string_view, std::span<const Value> args) {
    if (args.size() < 3 || !args[0].is(ValueTag::Str) || !args[2].is(ValueTag::Str)) {
        return native_failure("truncate() requires 3 arguments: string, length, suffix");
    }
    auto length = read_size_argument(args[1], "truncate", "length");
    if (!length) return native_failure(std::move(length).error());
    std::string_view text = args[0].text();
    // Text that fits is returned unchanged, without the suffix; the length counts characters.
    if (utf8_char_count(text) <= *length) return args[0];
    return value_string_from_owned(string_truncate(text, *length, args[2].text()));
}

}  // namespace zorv
