#pragma once
// Writing zip archives: libarchive streams each entry into the file as it
// is added (deflate at level 6, no Zip64) and writes the central directory
// when the archive is finished.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "support/result.hpp"

struct archive;

namespace zorv {

class ZipWriter {
public:
    // Creates or truncates the file (0o666 before the umask).
    static Result<std::unique_ptr<ZipWriter>, std::string> create(const std::string& path);
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;
    // Drops the writer without finishing; `finish` is the orderly end.
    ~ZipWriter();

    // A deflated file entry. The header failure and the data failure come
    // back apart so that callers can word them.
    Status<std::string> start_file(std::string_view name, size_t size);
    Status<std::string> write_data(std::string_view bytes);
    // A stored directory entry, rwxr-xr-x.
    Status<std::string> add_directory(std::string_view name);
    // Central directory and end records, then the file is closed.
    Status<std::string> finish();

private:
    ZipWriter() = default;
    Status<std::string> start_entry(std::string_view name, bool directory, size_t size);
    std::string error_text() const;

    struct archive* archive_ = nullptr;
    int fd_ = -1;
    // The writer itself would accept a name twice.
    std::unordered_set<std::string> names_;
};

// Adds the tree under `directory` with names under `prefix` (empty: top
// level). Links are followed; a directory already on the walk's own path
// ends it, so a link cycle cannot grow the archive without bound.
Status<std::string> add_directory_to_zip(ZipWriter& writer, const std::string& directory, const std::string& prefix);

}  // namespace zorv
