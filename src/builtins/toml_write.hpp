#pragma once
// Writes a toml++ table as a TOML document. Our own, because the library's
// formatter writes keys holding a line break, a tab or a single quote bare,
// which gives a document that does not parse.
#include <string>

#include <toml++/toml.h>

namespace zorv {

// Plain keys first, then each table as a [path] section, then arrays of
// tables as [[path]] sections; keys in the table's (byte) order.
std::string write_toml_document(const toml::table& root);

}  // namespace zorv
