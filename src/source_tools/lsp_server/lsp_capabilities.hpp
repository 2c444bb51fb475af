#pragma once
// The fixed answer to "initialize".
#include "source_tools/lsp_server/lsp_json.hpp"

namespace zorv {

LspJson initialize_result();

}  // namespace zorv
