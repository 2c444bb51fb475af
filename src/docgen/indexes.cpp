// Search and symbol indexes (bodies still to come).
#include "docgen/indexes.hpp"

namespace zorv {

Result<std::string, std::string> render_search_index(const std::vector<DocSymbol>&) { return std::string("[]"); }

Result<std::string, std::string> render_symbol_index(const std::vector<DocSymbol>&) { return std::string("{}"); }

}  // namespace zorv
