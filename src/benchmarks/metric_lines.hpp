#pragma once
// Benchmark scripts report their figures as "KEY=VALUE" lines; this is the
// one lookup of such a line and the readers of its value. The first line
// with the key decides, even when its value does not parse.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

// The trimmed value of the first line whose trimmed key is `key`.
std::optional<std::string_view> find_metric_value(std::string_view text, std::string_view key);

// An unsigned 64-bit decimal integer ("+" allowed).
Result<uint64_t, std::string> read_count_metric(std::string_view text, std::string_view key);
// A double: signs, exponents, inf and NaN in any letter case.
Result<double, std::string> read_number_metric(std::string_view text, std::string_view key);
// Absent when no line has the key; a value that does not parse is an error.
Result<std::optional<double>, std::string> read_optional_number_metric(std::string_view text, std::string_view key);
// A signed 128-bit decimal integer.
Result<__int128, std::string> read_checksum_metric(std::string_view text, std::string_view key);

// Decimal digits of a checksum, with "-" when negative.
std::string checksum_text(__int128 value);

}  // namespace zorv
