#pragma once
// One code lens above every function declaration.
#include <string_view>

#include "source_tools/lsp_server/lsp_json.hpp"

namespace zorv {

LspJson code_lenses(std::string_view text);

}  // namespace zorv
