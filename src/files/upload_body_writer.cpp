// The upload spool writer; see the header for its contract.
#include "files/upload_body_writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "beneath/beneath_digest.hpp"
#include "files/plain_io.hpp"

namespace zorv {
namespace {

// The most one read can deliver; memory use stays the same whatever the upload's size.
constexpr size_t kUploadBufferBytes = 64 * 1024;

}  // namespace

uint16_t upload_store_error_status(UploadStoreError error) {
    switch (error) {
        case UploadStoreError::TooLarge: return 413;
        case UploadStoreError::TimedOut: return 408;
        case UploadStoreError::BadRequest: return 400;
        case UploadStoreError::Internal: return 500;
        case UploadStoreError::InsufficientStorage: return 507;
    }
    // Reached only by a value outside the enumerators, which the cast of a raw number could
    // produce.
    return 500;
}

std::string_view upload_store_error_reason(UploadStoreError error) {
    switch (error) {
        case UploadStoreError::TooLarge: return "Payload Too Large";
        case UploadStoreError::TimedOut: return "Request Timeout";
        case UploadStoreError::BadRequest: return "Bad Request";
        case UploadStoreError::Internal: return "Internal Server Error";
        case UploadStoreError::InsufficientStorage: return "Insufficient Storage";
    }
    return "Internal Server Error";
}

// Each round reads, checks the cap, writes, then hashes and counts, so the digest and total cover
// exactly the bytes written. The path is not opened here, only passed on into the result.
Result<StoredUpload, UploadStoreError> stream_upload_body_to_file(const UploadBodyReader& read, uint64_t max_bytes,
                                                                  int fd, std::optional<uint64_t> declared_length,
                                                                  std::string path) {
    std::vector<uint8_t> buffer(kUploadBufferBytes);
    Sha256Stream digest;
    uint64_t total = 0;
    for (;;) {
        auto got = read(buffer);
        if (!got) {
            int code = got.error();
            // Expired waits become TimedOut; any other read error is put down to the request as
            // BadRequest.
            bool timed_out = code == EAGAIN || code == EWOULDBLOCK || code == ETIMEDOUT;
            return fail(timed_out ? UploadStoreError::TimedOut : UploadStoreError::BadRequest);
        }
        size_t count = *got;
        if (count == 0) break;
        // Subtracting avoids overflow in total + count, and the first test keeps the subtraction
        // from wrapping. With a cap of 100 and 80 stored, 20 more pass (80 > 80 is false) and 30
        // do not (80 > 70).
        if (count > max_bytes || total > max_bytes - count) return fail(UploadStoreError::TooLarge);
        if (!write_all(fd, std::span<const uint8_t>(buffer.data(), count))) {
            return fail(UploadStoreError::InsufficientStorage);
        }
        digest.update(buffer.data(), count);
        total += count;
    }
    // A body shorter or longer than declared is refused, before the cost of a sync is paid.
    if (declared_length && *declared_length != total) return fail(UploadStoreError::BadRequest);
    if (!sync_descriptor(fd)) return fail(UploadStoreError::InsufficientStorage);
    return StoredUpload{std::move(path), digest.hex_digest(), total};
}

}  // namespace zorv
