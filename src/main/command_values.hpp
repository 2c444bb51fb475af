#pragma once
// Value conversion of the command tree: every word given to an argument,
// and every default text, becomes a typed value here or is refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "main/command_tree.hpp"
#include "support/result.hpp"

namespace zorv::cli {

// A converted value: flags and booleans, every integer kind, doubles, and
// texts (text, path, choice word, canonical version).
using ParsedValue = std::variant<bool, uint64_t, double, std::string>;

// Decimal digits with one optional leading '+', at most `max`.
std::optional<uint64_t> read_unsigned(std::string_view text, uint64_t max);

// A decimal floating-point number with optional sign, fraction and
// exponent, or inf, infinity, nan in any letter case.
std::optional<double> read_double(std::string_view text);

// Converts a word for `spec`; the error is the reason shown to the user,
// worded to follow the value ("is not a number").
Result<ParsedValue, std::string> convert_value(const ArgSpec& spec, std::string_view word);

}  // namespace zorv::cli
