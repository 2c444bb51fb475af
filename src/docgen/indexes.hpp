#pragma once
// search-index.json and symbol-index.json over the final symbol list.
#include <string>
#include <vector>

#include "docgen/records.hpp"
#include "support/result.hpp"

namespace zorv {

Result<std::string, std::string> render_search_index(const std::vector<DocSymbol>& symbols);
Result<std::string, std::string> render_symbol_index(const std::vector<DocSymbol>& symbols);

}  // namespace zorv
