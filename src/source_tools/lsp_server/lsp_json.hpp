#pragma once
// The JSON of the language server: nlohmann's sorted `json`, so that every
// object it writes has its members in byte order of their names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace zorv {

using LspJson = nlohmann::json;

// Arrays and objects nested deeper than this fail to parse.
inline constexpr int kLspJsonMaxDepth = 128;

// Exactly one JSON value, white space around it allowed; the failure is
// the reader's description with its line and column.
Result<LspJson, std::string> parse_lsp_json(std::string_view text);

// The compact text: no blanks, members sorted; fails on a value that
// cannot be written (a string that is not UTF-8).
Result<std::string, std::string> serialize_lsp_json(const LspJson& value);

// The member of an object, or null when `value` is no object or lacks it.
const LspJson* lsp_member(const LspJson* value, std::string_view name);

// A JSON number written without sign, fraction or exponent.
std::optional<uint64_t> lsp_unsigned(const LspJson* value);

// The text of a JSON string, or none.
std::optional<std::string> lsp_string(const LspJson* value);

}  // namespace zorv
