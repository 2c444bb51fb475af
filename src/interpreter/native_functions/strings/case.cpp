// The string natives of one text argument.
#include <string>

#include "builtins/strings.hpp"
#include "interpreter/native_functions/strings/natives.hpp"
#include "interpreter/value_display.hpp"

namespace zorv {

namespace {

// For "trim" this gives "trim() requires a string argument".
std::string requires_string(std::string_view name) { return std::string(name) + "() requires a string argument"; }

// Runs `body` on the text of a one-text native, or fails with the family's
// message for a missing or non-string argument.
template <typename Body>
NativeOutcome with_text(std::string_view name, std::span<const Value> args, Body body) {
    // Only the first argument is checked and passed on; further ones are ignored.
    if (!is_str_arg(args, 0)) return native_failure(requires_string(name));
    return body(args[0]);
}

// For natives that build a new string: the text is moved into the value, not copied again.
NativeOutcome new_text(std::string text) { return value_string_from_owned(std::move(text)); }

}  // namespace

// Declines a missing or non-string argument instead of failing, unlike the natives below that go
// through with_text. The result counts characters, not bytes.
NativeOutcome native_len(std::string_view, std::span<const Value> args) {
    if (!is_str_arg(args, 0)) return native_not_handled();
    return Value::from_int(static_cast<int64_t>(char_count(args[0])));
}

// Gives the same count as native_len for a string, but reports a failure for anything else.
NativeOutcome native_count_chars(std::string_view, std::span<const Value> args) {
    return with_text("count_chars", args,
                     [](const Value& text) { return Value::from_int(static_cast<int64_t>(char_count(text))); });
}

NativeOutcome native_is_empty(std::string_view, std::span<const Value> args) {
    return with_text("is_empty", args, [](const Value& text) { return Value::from_bool(text.text().empty()); });
}

// Passes on the name it was called by, so the error message shows that name; native_lower does the
// same, while the other natives here use a fixed one.
NativeOutcome native_upper(std::string_view name, std::span<const Value> args) {
    return with_text(name, args, [](const Value& text) { return new_text(string_upper(text.text())); });
}

NativeOutcome native_lower(std::string_view name, std::span<const Value> args) {
    return with_text(name, args, [](const Value& text) { return new_text(string_lower(text.text())); });
}

NativeOutcome native_capitalize(std::string_view, std::span<const Value> args) {
    return with_text("capitalize", args, [](const Value& text) { return new_text(string_capitalize(text.text())); });
}

// Trimming yields a piece of the argument, so the source value goes to text_piece_value along with
// it, where the case natives hand over a newly built string. The two one-sided trims follow the
// same path.
NativeOutcome native_trim(std::string_view, std::span<const Value> args) {
    return with_text("trim", args, [](const Value& text) { return text_piece_value(text, string_trim(text.text())); });
}

NativeOutcome native_trim_start(std::string_view, std::span<const Value> args) {
    return with_text("trim_start", args,
                     [](const Value& text) { return text_piece_value(text, string_trim_start(text.text())); });
}

NativeOutcome native_trim_end(std::string_view, std::span<const Value> args) {
    return with_text("trim_end", args,
                     [](const Value& text) { return text_piece_value(text, string_trim_end(text.text())); });
}

// The result is a string built by string_reverse, so it goes through new_text and not through
// text_piece_value.
NativeOutcome native_str_reverse(std::string_view, std::span<const Value> args) {
    return with_text("str_reverse", args, [](const Value& text) { return new_text(string_reverse(text.text())); });
}

NativeOutcome native_slugify(std::string_view, std::span<const Value> args) {
    return with_text("slugify", args, [](const Value& text) { return new_text(string_slugify(text.text())); });
}

NativeOutcome native_to_camel_case(std::string_view, std::span<const Value> args) {
    return with_text("to_camel_case", args,
                     [](const Value& text) { return new_text(string_to_camel_case(text.text())); });
}

NativeOutcome native_to_snake_case(std::string_view, std::span<const Value> args) {
    return with_text("to_snake_case", args,
                     [](const Value& text) { return new_text(string_to_snake_case(text.text())); });
}

NativeOutcome native_to_kebab_case(std::string_view, std::span<const Value> args) {
    return with_text("to_kebab_case", args,
                     [](const Value& text) { return new_text(string_to_kebab_case(text.text())); });
}

// Produces a list, not a text: the pieces from string_words are handed to piece_list_value, as
// native_lines does with its lines.
NativeOutcome native_words(std::string_view, std::span<const Value> args) {
    return with_text("words", args, [](const Value& text) { return piece_list_value(string_words(text.text())); });
}

NativeOutcome native_lines(std::string_view, std::span<const Value> args) {
    return with_text("lines", args, [](const Value& text) { return piece_list_value(string_lines(text.text())); });
}

// Any value: a text is escaped as it is, anything else as its display text.
NativeOutcome native_escape_xml(std::string_view, std::span<const Value> args) {
    // with_text does not fit here because a non-string argument is accepted; only a call without
    // arguments fails, and those after the first are ignored.
    if (args.empty()) return native_failure("escape_xml() requires one argument");
    if (args[0].is(ValueTag::Str)) return new_text(escape_html(args[0].text()));
    // Building the display text can fail; its error then becomes this native's failure message and
    // nothing is escaped.
    auto display = value_to_display_string(args[0]);
    if (!display) return native_failure(std::move(display).error());
    // Escaping comes after the conversion, so markup characters that the display text itself
    // contains are escaped too.
    return new_text(escape_html(display.value()));
}

}  // namespace zorv
