// Builtin API reference (bodies still to come).
#include "docgen/builtin_reference.hpp"

namespace zorv {

void builtin_doc_symbols(std::vector<DocSymbol>&) {}

std::string render_builtins_html() { return {}; }

}  // namespace zorv
