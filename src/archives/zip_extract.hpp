#pragma once
// Extracting a whole zip archive beneath an output directory: names are
// checked as safe relative paths, every directory about to receive output
// must resolve beneath the output root, links are refused as entries and
// as targets, counts and declared sizes are capped before any inflation,
// and each file is staged beside its target and published by rename.
#include <cstdint>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "archives/zip_read.hpp"

namespace zorv {

struct ArchiveExtractionLimits {
    uint64_t max_entries = 1024;
    uint64_t max_total_bytes = 67108864;
    uint64_t max_entry_bytes = 16777216;
};

// The paths of the extracted files in archive order, or the message.
Result<std::vector<std::string>, std::string> extract_zip_archive(const ZipReader& archive,
                                                                  const std::string& output_dir,
                                                                  const ArchiveExtractionLimits& limits);

}  // namespace zorv
