#pragma once
// Streams an upload's request body into a spool file: one fixed buffer,
// hashed as it is written, refused past the size cap, flushed to stable
// storage before it counts as stored.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

// Why an upload was not stored, in the order the server ranks them.
// Internal comes only from the storage's own preparation, never from the
// writer.
enum class UploadStoreError : uint8_t { TooLarge, TimedOut, BadRequest, Internal, InsufficientStorage };

// 413, 408, 400, 500, 507.
uint16_t upload_store_error_status(UploadStoreError error);
// "Payload Too Large", "Request Timeout", ...
std::string_view upload_store_error_reason(UploadStoreError error);

struct StoredUpload {
    std::string path;
    std::string sha256_hex;  // 64 lower-case hex digits
    uint64_t bytes = 0;
};

// Fills the buffer with body bytes: the count, 0 at the end of the body,
// or the errno of a failed read (EAGAIN, EWOULDBLOCK or ETIMEDOUT when the
// connection's read timeout expired).
using UploadBodyReader = std::function<Result<size_t, int>(std::span<uint8_t> buffer)>;

// Writes the body to the open spool file `fd`. Never deletes the file: on
// a failure the caller removes it and answers with the kind's status.
Result<StoredUpload, UploadStoreError> stream_upload_body_to_file(const UploadBodyReader& read, uint64_t max_bytes,
                                                                  int fd, std::optional<uint64_t> declared_length,
                                                                  std::string path);

}  // namespace zorv
