#pragma once
// "workspace/symbol" over the open documents and "textDocument/documentSymbol"
// over one text.
#include <string_view>

#include "source_tools/lsp_server/lsp_json.hpp"
#include "source_tools/lsp_server/lsp_server_state.hpp"

namespace zorv {

LspJson workspace_symbols(const LspServerState& state, const LspJson* params);
LspJson document_symbols(std::string_view text);

}  // namespace zorv
