#pragma once
// Type hints after variables initialised with a literal, for a whole text.
#include <string_view>

#include "source_tools/lsp_server/lsp_json.hpp"

namespace zorv {

// Empty when the text does not lex; the request's range is applied later.
LspJson inlay_hints(std::string_view text);

}  // namespace zorv
