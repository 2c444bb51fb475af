#pragma once
// The runtime's builtin functions as documentation symbols and their page.
#include <string>
#include <vector>

#include "docgen/records.hpp"

namespace zorv {

// Appends one symbol per builtin name, in byte order.
void builtin_doc_symbols(std::vector<DocSymbol>& symbols);

std::string render_builtins_html();

}  // namespace zorv
