#pragma once
// Text helpers that completion and hover share: source lines, the word
// before a cursor, and the detail texts built from the checker's tables.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "type_checker/signatures.hpp"
#include "type_checker/static_type.hpp"

namespace zorv {

// The code point at text[i] and its length in bytes; an invalid byte
// reads as one U+FFFD, which is neither a letter nor a number.
std::pair<uint32_t, size_t> code_point_at(std::string_view text, size_t i);

// Line `number` (1-based) of the text, split at "\n" with a "\r" just
// before it dropped; none past the last line.
std::optional<std::string_view> query_source_line(std::string_view text, uint64_t number);
// The first `count` characters of a line, or all of it.
std::string_view first_chars(std::string_view line, uint64_t count);
// The longest run of ASCII letters, digits and "_" at the end of the text.
std::string_view trailing_ascii_word(std::string_view text);
// The text without its trailing (and, when `leading`, its leading)
// Unicode white space.
std::string_view trim_white_space(std::string_view text, bool leading);

// "name: Type".
std::string typed_detail(std::string_view name, const std::optional<Type>& type);
// "func name(Params) -> Return", absent types read as Any.
std::string signature_detail(std::string_view name, const FunctionSignature& signature);

}  // namespace zorv
