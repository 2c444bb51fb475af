// The upload spool writer; see the header for its contract.
#include "upload_body_writer.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "interpreter/native_functions/crypto_shared.hpp"

namespace zorv {
namespace {

// Copies an upload from a reader callback to an open file descriptor through a 64 KiB buffer,
// counting the bytes and feeding them to SHA-256 on the way, so the whole body is never held in
// memory. The size limit is tested before a chunk is written, and the file is synced before
// success is returned with the path, digest and total. A failure comes back as an
// UploadStoreError, which two lookups turn into an HTTP status and its reason phrase.
constexpr size_t kUploadBufferBytes = 64 * 1024;

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Every byte accepted, through signals and partial writes.
bool write_all(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        ssize_t wrote = ::write(fd, data, length);
        if (wrote < 0 && errno == EINTR) continue;
        // Zero counts as failure as well, since trying again without progress could loop forever.
        if (wrote <= 0) return false;
        data += wrote;
        length -= static_cast<size_t>(wrote);
    }
    return true;
}

bool sync_file(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

std::string digest_hex(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    return digest_text(std::span<const uint8_t>(digest, length));
}

}  // namespace

uint16_t upload_store_error_status(UploadStoreError error) {
    switch (error) {
        case UploadStoreError::TooLarge: return 413;
        case UploadStoreError::TimedOut: return 408;
        case UploadStoreError::BadRequest: return 400;
        case UploadStoreError::Internal: return 500;
        case UploadStoreError::InsufficientStorage: return 507;
    }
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

Result<StoredUpload, UploadStoreError> stream_upload_body_to_file(const UploadBodyReader& read, uint64_t max_bytes,
                                                                  int fd, std::optional<uint64_t> declared_length,
                                                                  std::string path) {
    std::vector<uint8_t> buffer(kUploadBufferBytes);
    DigestContext digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
        return fail(UploadStoreError::InsufficientStorage);
    }
    uint64_t total = 0;
    for (;;) {
        auto got = read(buffer);
        if (!got) {
            int code = got.error();
            // The reader reports errno codes: those of an expired wait become TimedOut, the rest
            // BadRequest.
            bool timed_out = code == EAGAIN || code == EWOULDBLOCK || code == ETIMEDOUT;
            return fail(timed_out ? UploadStoreError::TimedOut : UploadStoreError::BadRequest);
        }
        size_t count = *got;
        if (count == 0) break;
        // Testing count first keeps max_bytes - count from wrapping below zero, and the
        // subtraction avoids an overflow in total + count. With a limit of 100 and a total of 90,
        // a chunk of 10 passes and one of 11 is refused before it is written.
        if (count > max_bytes || total > max_bytes - count) return fail(UploadStoreError::TooLarge);
        if (!write_all(fd, buffer.data(), count)) return fail(UploadStoreError::InsufficientStorage);
        EVP_DigestUpdate(digest.get(), buffer.data(), count);
        total += count;
    }
    // The declared length is compared once the body has ended, so a mismatched body is already in
    // the file when it is refused; nothing here truncates or removes it.
    if (declared_length && *declared_length != total) return fail(UploadStoreError::BadRequest);
    if (!sync_file(fd)) return fail(UploadStoreError::InsufficientStorage);
    return StoredUpload{std::move(path), digest_hex(digest.get()), total};
}

}  // namespace zorv
