#pragma once
// Writes a toml++ table as a TOML document. Our own, because the library's
// formatter writes keys holding a line break, a tab or a single quote bare,
// which gives a document that does not parse.
#include <string>
#include <string_view>

#include <toml++/toml.h>

namespace zorv {

// Plain keys first, then each table as a [path] section, then arrays of
// tables as [[path]] sections; keys in the table's (byte) order.
std::string write_toml_document(const toml::table& root);

// The document writer's quoting, for callers that write a fixed shape
// themselves: a key bare where TOML allows it, else a basic string.
void append_toml_key(std::string& out, std::string_view key);
void append_toml_string(std::string& out, std::string_view text);

}  // namespace zorv
