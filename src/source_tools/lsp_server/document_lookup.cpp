// Fetching a request's document text or analysis.
#include "source_tools/lsp_server/document_lookup.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "source_tools/lsp_server/lsp_positions.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Reads the file into `text`; false with errno set on failure.
bool read_whole_file(const std::string& path, std::string& text) {
    // Opening a directory read-only succeeds on Linux, so that mistake surfaces at the first read,
    // with EISDIR.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[65536];
    while (true) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read before any byte arrives is not a failure, so the read
        // is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // close may overwrite errno, and read_saved_file builds its message from it, so the
            // read's own code is kept across the call.
            int saved = errno;
            ::close(fd);
            errno = saved;
            return false;
        }
        if (got == 0) break;
        // A read may return fewer bytes than asked for, so only those received are added. A file
        // of 70000 bytes needs at least two reads before the zero that ends the loop.
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return true;
}

struct SavedFile {
    std::string path;
    std::string text;
};

// The file a URI that is not open names, as UTF-8 text.
Result<SavedFile, std::string> read_saved_file(const std::string& uri) {
    std::optional<std::string> path = file_uri_to_path(uri);
    if (!path) return fail("Unable to resolve URI '" + uri + "' to a local file");
    std::string text;
    if (!read_whole_file(*path, text)) return fail("Failed to read '" + *path + "': " + std::strerror(errno));
    if (!is_valid_utf8(text)) return fail("Failed to read '" + *path + "': stream did not contain valid UTF-8");
    return SavedFile{std::move(*path), std::move(text)};
}

}  // namespace

Result<std::string, std::string> document_text_for_uri(const LspServerState& state, const std::string& uri) {
    auto found = state.documents.find(uri);
    // An open document wins over the disk, so requests see unsaved edits. The caller gets its own
    // copy of the text.
    if (found != state.documents.end()) return *found->second.analysis->text;
    auto saved = read_saved_file(uri);
    if (!saved) return fail(std::move(saved).error());
    return std::move(saved->text);
}

Result<DocumentAnalysisHandle, std::string> document_analysis_for_uri(const LspServerState& state,
                                                                      const std::string& uri) {
    auto found = state.documents.find(uri);
    // Only a document that is not open pays for a file read and a fresh analysis on each request.
    if (found != state.documents.end()) return found->second.analysis;
    auto saved = read_saved_file(uri);
    if (!saved) return fail(std::move(saved).error());
    return analyse_document(std::move(saved->text), saved->path, *state.workspace);
}

}  // namespace zorv
