#pragma once
// "textDocument/publishDiagnostics" notifications built from the stored
// analyses.
#include <string>
#include <vector>

#include "source_tools/lsp_server/lsp_json.hpp"
#include "source_tools/lsp_server/lsp_server_state.hpp"

namespace zorv {

// One notification per URI, in order; a URI that is not open gets an
// empty list.
std::vector<LspJson> publish_diagnostics(const LspServerState& state, const std::vector<std::string>& uris);

// The notification for one URI and its analysis (null: an empty list).
LspJson diagnostics_notification(const std::string& uri, const DocumentAnalysis* analysis);

}  // namespace zorv
