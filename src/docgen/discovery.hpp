#pragma once
// Source discovery: the files beneath the project root that adapters will
// read, within the depth, count and size limits, never following a link
// nor leaving the root.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace zorv {

struct DiscoveryLimits {
    std::optional<std::vector<std::string>> languages;  // lower-cased adapter names
    uint64_t max_file_size_bytes = 0;
    uint64_t max_files = 0;
    uint64_t max_depth = 0;
};

struct DiscoverySkipCounts {
    uint64_t max_file_size = 0;
    uint64_t max_depth = 0;
    uint64_t max_files = 0;
    uint64_t invalid_encoding = 0;
};

struct DiscoveryDiagnostic {
    std::string code;
    std::optional<std::string> path;  // relative to the root
    std::string message;
};

struct DocgenSourceFile {
    std::string language;
    std::string absolute_path;
    std::string relative_path;
    std::string text;
};

struct DiscoveryResult {
    std::vector<DocgenSourceFile> files;
    std::vector<DiscoveryDiagnostic> diagnostics;
    DiscoverySkipCounts skip_counts;
    std::set<std::string> languages;
};

// Walks `dir` at `level` beneath `root`, appending regular files.
Status<std::string> discover_source_tree(std::string_view root, std::string_view dir, uint64_t level,
                                         const DiscoveryLimits& limits, std::vector<std::string>& files,
                                         std::vector<DiscoveryDiagnostic>& diagnostics, DiscoverySkipCounts& counts);

// `input` is PATH made absolute; with `input_is_file` it is the only file
// and no walk happens.
Result<DiscoveryResult, std::string> discover_sources(std::string_view root, bool input_is_file,
                                                     std::string_view input, const DiscoveryLimits& limits);

// Path order: component by component, each component byte-wise.
bool path_components_less(std::string_view a, std::string_view b);

}  // namespace zorv
