#pragma once
// The private spool files of upload routes: each body is streamed into a
// new 0600 file created beneath a checked 0700 directory handle, and removed
// again once the route's handler has run.
#include <cstdint>
#include <optional>
#include <string>

#include "http_server/library.hpp"
#include "support/result.hpp"
#include "files/upload_body_writer.hpp"

namespace zorv {

enum class BodyFailure : uint8_t { TooLarge, TimedOut, BadRequest, SpoolRejected, StorageFailed };

inline constexpr int64_t kMaxUploadBodyBytes = 64 * 1024 * 1024;
inline constexpr size_t kMaxSpoolPathBytes = 4096;

// A file that fails its checks or whose copy fails is removed before the
// failure comes back.
Result<StoredUpload, BodyFailure> store_upload_artifact(const HttpServerBodyReader& reader,
                                                        std::optional<uint64_t> declared_length,
                                                        const std::string& spool_directory, int64_t max_body_bytes);

// A file already gone counts as removed; any other error is its errno.
Status<int> remove_upload_artifact(const std::string& path);

}  // namespace zorv
