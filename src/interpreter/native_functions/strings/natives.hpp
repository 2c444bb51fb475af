#pragma once
// The string family's natives and the argument readers they share. Each
// native gets the canonical name as called and the evaluated arguments,
// and answers a Value, an error, or (for the few kind-dependent names) a
// refusal so that a later family serves the call.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/native_functions/mod.hpp"
#include "support/result.hpp"

namespace zorv {

using StringNative = NativeOutcome (*)(std::string_view name, std::span<const Value> args);

// ---- argument readers and result wrappers -----------------------------------

inline bool is_str_arg(std::span<const Value> args, size_t i) {
    return i < args.size() && args[i].is(ValueTag::Str);
}
// The argument at position (from 1) as a non-negative whole number, or
// "{native}() {parameter} must be ..." errors.
Result<uint64_t, std::string> read_index_argument(std::span<const Value> args, size_t position,
                                                  std::string_view native, std::string_view parameter);
// Refuses lengths above the generated-string limit.
Status<std::string> check_generated_length(std::string_view native, uint64_t length);
// "{native}() result is too large to allocate": the one refusal of a text
// builder whose result would outgrow memory or the generated-string limit.
std::string result_too_large_message(std::string_view native);
// Refuses a result of `characters` above the generated-string limit, unless
// it is no longer than the input it comes from (that one already fits).
Status<std::string> check_result_length(std::string_view native, uint64_t characters, uint64_t input_characters);

// A piece of the argument text `source`; the argument itself when the piece
// is all of it, so unchanged texts are not copied.
Value text_piece_value(const Value& source, std::string_view piece);
// A new Array of Str, one per piece.
Value piece_list_value(const std::vector<std::string_view>& pieces);

// cursor.cpp: positions and counts in a Str, remembered per thread
// for the last long text so that walks over it stay linear.
// Byte offset of the character at `index`, the text's size when past the end.
size_t char_offset(const Value& text_value, uint64_t index);
// The number of characters.
uint64_t char_count(const Value& text_value);

// ---- natives, by file --------------------------------------------------------

// case.cpp: one-text natives.
NativeOutcome native_len(std::string_view, std::span<const Value> args);
NativeOutcome native_count_chars(std::string_view, std::span<const Value> args);
NativeOutcome native_is_empty(std::string_view, std::span<const Value> args);
NativeOutcome native_upper(std::string_view name, std::span<const Value> args);
NativeOutcome native_lower(std::string_view name, std::span<const Value> args);
NativeOutcome native_capitalize(std::string_view, std::span<const Value> args);
NativeOutcome native_trim(std::string_view, std::span<const Value> args);
NativeOutcome native_trim_start(std::string_view, std::span<const Value> args);
NativeOutcome native_trim_end(std::string_view, std::span<const Value> args);
NativeOutcome native_str_reverse(std::string_view, std::span<const Value> args);
NativeOutcome native_slugify(std::string_view, std::span<const Value> args);
NativeOutcome native_to_camel_case(std::string_view, std::span<const Value> args);
NativeOutcome native_to_snake_case(std::string_view, std::span<const Value> args);
NativeOutcome native_to_kebab_case(std::string_view, std::span<const Value> args);
NativeOutcome native_words(std::string_view, std::span<const Value> args);
NativeOutcome native_lines(std::string_view, std::span<const Value> args);
NativeOutcome native_escape_xml(std::string_view, std::span<const Value> args);

// search.cpp: searching, splitting, joining and regular expressions.
NativeOutcome native_split(std::string_view, std::span<const Value> args);
NativeOutcome native_join(std::string_view, std::span<const Value> args);
NativeOutcome native_starts_with(std::string_view, std::span<const Value> args);
NativeOutcome native_ends_with(std::string_view, std::span<const Value> args);
NativeOutcome native_contains(std::string_view, std::span<const Value> args);
NativeOutcome native_index_of(std::string_view, std::span<const Value> args);
NativeOutcome native_replace(std::string_view, std::span<const Value> args);
NativeOutcome native_regex_match(std::string_view, std::span<const Value> args);
NativeOutcome native_regex_find_all(std::string_view, std::span<const Value> args);
NativeOutcome native_regex_replace(std::string_view, std::span<const Value> args);
NativeOutcome native_regex_split(std::string_view, std::span<const Value> args);

// sized.cpp: natives with numeric arguments.
NativeOutcome native_substring(std::string_view, std::span<const Value> args);
NativeOutcome native_char_at(std::string_view, std::span<const Value> args);
NativeOutcome native_repeat(std::string_view, std::span<const Value> args);
NativeOutcome native_pad_left(std::string_view name, std::span<const Value> args);
NativeOutcome native_pad_right(std::string_view name, std::span<const Value> args);
NativeOutcome native_truncate(std::string_view, std::span<const Value> args);

}  // namespace zorv
