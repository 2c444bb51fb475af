#pragma once
// Whether downloaded bytes may become the new executable: the stream read
// under a limit, the checksum file, and the one entry of the archive.
// Nothing here writes to disk or runs anything.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archives/bounded_read.hpp"
#include "support/result.hpp"

namespace zorv {

inline constexpr uint64_t kReleaseExecutableLimit = 268435456;

// "input exceeds {limit} byte limit".
std::string over_limit_text(uint64_t limit);

// bounded_read with the upgrade's wording of its two failures.
template <typename Reader>
Result<std::vector<uint8_t>, std::string> read_bounded(Reader& reader, uint64_t limit) {
    auto bytes = bounded_read(reader, static_cast<size_t>(limit));
    if (bytes) return std::move(bytes).value();
    if (bytes.error().over_limit) return fail(over_limit_text(limit));
    return fail("interrupted or invalid download: " + bytes.error().error);
}

// A descriptor as a reader for read_bounded; interrupted reads repeat.
struct DescriptorReader {
    int fd;
    Result<size_t, std::string> read(uint8_t* out, size_t capacity);
};

// The checksum file names the archive and holds its SHA-256.
Status<std::string> verify_archive_checksum(const std::vector<uint8_t>& archive, const std::vector<uint8_t>& checksum,
                                            std::string_view asset_name);

// The bytes of the archive's one regular entry named `zorv`.
Result<std::vector<uint8_t>, std::string> extract_release_executable(const std::vector<uint8_t>& archive);

}  // namespace zorv
