#pragma once
// The Unicode character properties and case mappings that the text
// builtins rely on, served by ICU so that no tables live in our sources.
#include <cstdint>
#include <string>
#include <string_view>

namespace zorv {

// The White_Space property.
bool is_unicode_white_space(uint32_t cp) noexcept;
// The Alphabetic property or a number category (Nd, Nl, No).
bool is_unicode_alphanumeric(uint32_t cp) noexcept;
// The Alphabetic property.
bool is_unicode_alphabetic(uint32_t cp) noexcept;
// A number category (Nd, Nl, No).
bool is_unicode_numeric(uint32_t cp) noexcept;
// The Uppercase property.
bool is_unicode_uppercase(uint32_t cp) noexcept;
// The simple (one-character) lowercase mapping; the character itself when
// it has none.
uint32_t simple_lowercase(uint32_t cp) noexcept;

// The two mappings throw std::bad_alloc, as the standard library does, when
// memory runs out; the string family turns that into a failed call.
// Appends the full uppercase mapping of the text (one character may become
// up to three).
void append_full_uppercase(std::string& out, std::string_view text);
// Appends the full lowercase mapping of the text, with the final-sigma rule.
void append_full_lowercase(std::string& out, std::string_view text);

}  // namespace zorv
