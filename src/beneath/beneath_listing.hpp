#pragma once
// Directory pages in byte order of the names, behind a cursor, keeping only
// the best limit + 1 candidates while each entry is read once.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace zorv {

struct DirectoryPage {
    std::vector<std::string> names;  // ascending, at most limit
    bool truncated = false;          // a further candidate exists
    uint64_t scanned = 0;            // entries read, matching or not
    uint64_t buffered = 0;           // most candidates held at once
};

// A page of the stems (names minus the suffix) of a directory beneath the
// root; the directory may hold at most max_entries entries.
Result<DirectoryPage, std::string> list_dir_beneath(std::string_view root, std::string_view relative_directory,
                                                    std::string_view after, std::string_view suffix, int64_t limit,
                                                    int64_t max_entries);

// A page of the whole names of a directory at an ordinary path.
Result<DirectoryPage, std::string> list_dir_page(std::string_view path, std::string_view after, int64_t limit,
                                                 std::string_view suffix);

}  // namespace zorv
