// didOpen, didChange and didClose.
#include "source_tools/lsp_server/document_sync.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include "source_tools/lsp_server/lsp_diagnostics.hpp"
#include "source_tools/lsp_server/lsp_positions.hpp"

namespace zorv {

namespace {

// The URI's local path, canonical when the file system can resolve it.
std::optional<std::string> document_path(const std::string& uri) {
    std::optional<std::string> path = file_uri_to_path(uri);
    if (!path) return std::nullopt;
    // The overload taking an error code does not throw for an unresolvable path. A file not yet
    // saved to disk ends up here and keeps the path as the URI gave it.
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(*path, error);
    if (error) return path;
    return canonical.string();
}

// Paths are compared by their elements without touching the disk, so links are not followed here.
// That is why document_path resolves them beforehand.
bool imports_any(const DocumentAnalysis& analysis, const std::vector<std::filesystem::path>& changed) {
    for (const std::string& module : analysis.type_summary.loaded_module_paths) {
        std::filesystem::path module_path(module);
        for (const auto& path : changed) {
            if (module_path == path) return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> open_or_update_document(LspServerState& state, const std::string& uri, std::string text) {
    std::optional<std::string> path = document_path(uri);
    auto shared = std::make_shared<const std::string>(std::move(text));
    // The workspace must hold the new text before any analysis runs, since the dependents analysed
    // below reach this file through the workspace. A URI without a local path is not registered
    // and gets no dependents.
    if (path) set_open_source(*state.workspace, *path, shared);
    DocumentAnalysisHandle analysis = analyse_document(shared, path, *state.workspace);
    state.documents[uri] = OpenDocument{path, std::move(analysis)};
    std::vector<std::string> uris{uri};
    if (path) {
        for (std::string& dependent : reanalyse_dependents(state, *path, uri)) uris.push_back(std::move(dependent));
    }
    return uris;
}

std::vector<std::string> reanalyse_dependents(LspServerState& state, const std::string& path,
                                              const std::optional<std::string>& left_out) {
    // Each pass finds the open documents that import something in this list, then adds their own
    // paths for the next pass. If b imports a and c imports b, a change to a picks b first and c
    // second, unless c already lists a among its loaded modules.
    std::vector<std::filesystem::path> changed{std::filesystem::path(path)};
    std::set<std::string> visited;
    while (true) {
        std::vector<std::string> pass;
        for (const auto& [uri, document] : state.documents) {
            // Skipping visited documents is what ends the loop when modules import each other.
            if ((left_out && uri == *left_out) || visited.count(uri) != 0) continue;
            if (imports_any(*document.analysis, changed)) pass.push_back(uri);
        }
        if (pass.empty()) break;
        // Sorting makes the order of analysis independent of the order in which the map yields its
        // entries.
        std::sort(pass.begin(), pass.end());
        for (const std::string& uri : pass) {
            OpenDocument& document = state.documents[uri];
            // The text is unchanged, so the one held by the old analysis is used again; only what
            // it imports may differ.
            document.analysis = analyse_document(document.analysis->text, document.path, *state.workspace);
            if (document.path) changed.emplace_back(*document.path);
            visited.insert(uri);
        }
    }
    return {visited.begin(), visited.end()};
}

std::vector<LspJson> close_document(LspServerState& state, const std::string& uri) {
    std::optional<std::string> path;
    auto found = state.documents.find(uri);
    if (found != state.documents.end()) {
        // The path is taken out before the erase, which invalidates the iterator.
        path = found->second.path;
        state.documents.erase(found);
    }
    // The closed document's empty list goes first and clears what the client still shows for it.
    std::vector<LspJson> notifications{diagnostics_notification(uri, nullptr)};
    if (path) {
        // The open text has to leave the workspace before the dependents are analysed, or they
        // would still see it. No URI is left out, because the closed document is already gone from
        // the map.
        remove_open_source(*state.workspace, *path);
        for (LspJson& notification : publish_diagnostics(state, reanalyse_dependents(state, *path, std::nullopt))) {
            notifications.push_back(std::move(notification));
        }
    }
    return notifications;
}

std::vector<LspJson> handle_did_open(LspServerState& state, const LspJson& params) {
    const LspJson* document = lsp_member(&params, "textDocument");
    auto uri = lsp_string(lsp_member(document, "uri"));
    auto text = lsp_string(lsp_member(document, "text"));
    if (!uri || !text) return {};
    return publish_diagnostics(state, open_or_update_document(state, *uri, std::move(*text)));
}

std::vector<LspJson> handle_did_change(LspServerState& state, const LspJson& params) {
    auto uri = read_text_document_uri(&params);
    const LspJson* changes = lsp_member(&params, "contentChanges");
    // A malformed notification is ignored with no reply, and the stored document stays as it was.
    if (!uri || changes == nullptr || !changes->is_array() || changes->empty()) return {};
    // Only the first change is read, and its text is taken as the whole document, which matches
    // the full sync the server announces.
    auto text = lsp_string(lsp_member(&(*changes)[0], "text"));
    if (!text) return {};
    return publish_diagnostics(state, open_or_update_document(state, *uri, std::move(*text)));
}

std::vector<LspJson> handle_did_close(LspServerState& state, const LspJson& params) {
    auto uri = read_text_document_uri(&params);
    if (!uri) return {};
    return close_document(state, *uri);
}

}  // namespace zorv
