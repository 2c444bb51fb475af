#pragma once
// Durable writes beneath a root: a fresh temporary file in the target's
// directory, written, flushed and then renamed or hard-linked into place,
// so readers see the old state or the whole new file.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "beneath/beneath_digest.hpp"
#include "support/result.hpp"

namespace zorv {

inline constexpr uint64_t kBeneathWritePayloadLimit = 8388608;
inline constexpr uint64_t kBeneathCopyLimit = 4294967296;

// Fills the open temporary file; answers its receipt or an error text.
using BeneathContentWriter = std::function<Result<DigestReceipt, std::string>(int fd)>;

// The engine: missing parents created, content written to a temporary
// name, flushed, published; on failure after creation the temporary name
// is removed. Errors carry the writer's label.
Result<DigestReceipt, std::string> write_beneath_atomically(std::string_view root, std::string_view relative_path,
                                                            const BeneathContentWriter& writer, bool overwrite);

// The payload (at most 8 MiB) published at the relative path.
Status<std::string> write_file_atomic_beneath(std::string_view root, std::string_view relative_path,
                                              std::string_view payload, bool overwrite);

// Copies a file beneath one root to a new file beneath another, hashing on
// the way; never replaces an existing target.
Result<DigestReceipt, std::string> copy_file_beneath(std::string_view source_root, std::string_view source_path,
                                                     std::string_view target_root, std::string_view target_path,
                                                     uint64_t max_bytes);

// Creates a directory and its missing parents beneath the root, walking
// into each without following a link; errors carry the writer's label.
Status<std::string> make_directories_beneath(std::string_view root, std::string_view relative_directory);

// Flushes a directory beneath the root ("." is the root itself).
Status<std::string> sync_directory_beneath(std::string_view root, std::string_view relative_directory);

}  // namespace zorv
