#pragma once
// A request's document: the open one, or else the saved file its URI
// names, read afresh and never stored.
#include <string>

#include "source_tools/lsp_server/lsp_server_state.hpp"
#include "support/result.hpp"

namespace zorv {

Result<std::string, std::string> document_text_for_uri(const LspServerState& state, const std::string& uri);
Result<DocumentAnalysisHandle, std::string> document_analysis_for_uri(const LspServerState& state,
                                                                      const std::string& uri);

}  // namespace zorv
