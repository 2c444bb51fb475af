#pragma once
// Answers every JSON-RPC request: checks the method's parameters, fetches
// the document, runs the engine and builds the whole response object.
#include <string>

#include "source_tools/lsp_server/lsp_json.hpp"
#include "source_tools/lsp_server/lsp_server_state.hpp"

namespace zorv {

// `params` may be null (absent). Never fails: every path answers `id`.
LspJson handle_lsp_request(LspServerState& state, const std::string& method, const LspJson& id,
                           const LspJson* params);

}  // namespace zorv
