#pragma once
// The document notifications: every didOpen and didChange replaces the
// whole text and analyses it again, then re-analyses the open documents
// that import it; didClose drops it. Each returns the notifications to send.
#include <optional>
#include <string>
#include <vector>

#include "source_tools/lsp_server/lsp_json.hpp"
#include "source_tools/lsp_server/lsp_server_state.hpp"

namespace zorv {

std::vector<LspJson> handle_did_open(LspServerState& state, const LspJson& params);
std::vector<LspJson> handle_did_change(LspServerState& state, const LspJson& params);
std::vector<LspJson> handle_did_close(LspServerState& state, const LspJson& params);

// Stores the text; the URIs to publish: this one, then its dependents.
std::vector<std::string> open_or_update_document(LspServerState& state, const std::string& uri, std::string text);
std::vector<LspJson> close_document(LspServerState& state, const std::string& uri);
// The open documents importing `path`, transitively and breadth first,
// re-analysed once each; their URIs in byte order.
std::vector<std::string> reanalyse_dependents(LspServerState& state, const std::string& path,
                                              const std::optional<std::string>& left_out);

}  // namespace zorv
