#pragma once
// The state of one run of the language server: the open documents with
// their analyses, the shared workspace, and the loop's bookkeeping.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "source_tools/lsp_server/cancelled_request_ids.hpp"
#include "source_tools/lsp_server/document_analysis.hpp"

namespace zorv {

struct OpenDocument {
    std::optional<std::string> path;  // canonical when that succeeded
    DocumentAnalysisHandle analysis;
};

// Keyed by the URI exactly as the client sent it. Walks whose order shows
// outside sort the URIs first.
using LspDocumentStore = std::unordered_map<std::string, OpenDocument>;

struct LspServerState {
    LspDocumentStore documents;
    CancelledRequestIds cancelled_request_ids;
    uint64_t log_sequence = 0;
    uint64_t request_timeout_ms = 5000;
    AnalysisWorkspaceHandle workspace = make_analysis_workspace();
    bool shutdown_requested = false;
    bool exit_requested = false;
    bool deterministic_logs = false;
};

}  // namespace zorv
