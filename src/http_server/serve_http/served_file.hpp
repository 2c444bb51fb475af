#pragma once
// Opening served files through a handle on the root directory, so that a
// directory swapped for a symbolic link after the path checks cannot lead
// the open out of the root.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/plain_io.hpp"
#include "support/result.hpp"

namespace zorv {

// The canonical root and a handle on it, both fixed at start-up.
struct ServeRoot {
    std::string path;
    FileDescriptor dir;
};

// Opens the handle on an already canonical root. Answers the errno.
Result<ServeRoot, int> open_serve_root(std::string canonical_root);

// The path below the root, "" for the root itself; none when `path` is not
// beneath it.
std::optional<std::string> strip_root_prefix(std::string_view path, std::string_view root);

struct OpenedFile {
    FileDescriptor file;
    uint64_t size = 0;
    int64_t mtime_seconds = 0;
};

// Opens the canonical `path` beneath the root for reading, one component at
// a time with no link followed; a non-regular file is EINVAL. Answers the
// errno.
Result<OpenedFile, int> open_regular_file(const ServeRoot& root, std::string_view path);

}  // namespace zorv
