#pragma once
// Reading one regular file beneath a root: whole, as a prefix, or streamed
// through SHA-256. Errors are rooted error texts.
#include <cstdint>
#include <string>
#include <string_view>

#include "beneath/beneath_digest.hpp"
#include "support/result.hpp"

namespace zorv {

inline constexpr uint64_t kBeneathWholeReadLimit = 8388608;
inline constexpr uint64_t kBeneathDigestLimit = 67108864;
inline constexpr uint64_t kBeneathSha256Limit = 4294967296;

// The whole file, at most max_bytes (1..8 MiB) long.
Result<std::string, std::string> read_whole_file_beneath(std::string_view root, std::string_view relative_path,
                                                         uint64_t max_bytes);

// At most the first max_bytes bytes; links inside the root are followed.
Result<std::string, std::string> read_prefix_beneath(std::string_view root, std::string_view relative_path,
                                                     uint64_t max_bytes);

// SHA-256 and size of a file of at most max_bytes (1..64 MiB).
Result<DigestReceipt, std::string> digest_file_beneath(std::string_view root, std::string_view relative_path,
                                                       uint64_t max_bytes);

// SHA-256 and size of a file of at most max_bytes (1..4 GiB).
Result<DigestReceipt, std::string> sha256_file_beneath(std::string_view root, std::string_view relative_path,
                                                       uint64_t max_bytes);

}  // namespace zorv
