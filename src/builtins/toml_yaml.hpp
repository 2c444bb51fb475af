#pragma once
// TOML and YAML text of script values: the bodies of parse_toml, to_toml,
// parse_yaml and to_yaml. The document libraries stay inside their own
// translation units.
#include <cstddef>
#include <string>
#include <string_view>

#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

// Deepest value the TOML and YAML writers accept (the root has depth 0),
// and the deepest nesting the YAML reader builds.
inline constexpr size_t kDocumentMaxDepth = 128;

// A TOML document into a Dict (tables in key order, date-times as their
// TOML text), or "TOML parse error...".
Result<Value, std::string> parse_toml_text(std::string_view text);

// A dictionary as a TOML document; any other root is refused by the writer.
Result<std::string, std::string> to_toml_text(const Value& value);

// Exactly one YAML document into a value, or "YAML parse error: ...".
Result<Value, std::string> parse_yaml_text(std::string_view text);

// Any value as a YAML document.
Result<std::string, std::string> to_yaml_text(const Value& value);

}  // namespace zorv
