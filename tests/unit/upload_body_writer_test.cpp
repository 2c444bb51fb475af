/*
 * Drives the upload body writer with a scripted reader and a real temporary file. The reader
 * supplies pieces, an end or an errno value; the writer stores the bytes through the descriptor
 * that the spool owns. The tests then compare the returned size, path and digest, or the error
 * kind, and in some cases the bytes that reached the file.
 */
#include "files/upload_body_writer.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace zorv {
namespace {

// A spool file in a fresh directory, removed with it.
struct Spool {
    std::string dir;
    std::string path;
    int fd = -1;
    Spool() {
        // mkdtemp fills in the X characters in place, so this must be a writable array and not a
        // string literal.
        char name[] = "/tmp/upload_writer_XXXXXX";
        dir = ::mkdtemp(name);
        path = dir + "/spool";
        fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    }
    // The order matters: rmdir only removes an empty directory, so the file is unlinked first.
    ~Spool() {
        ::close(fd);
        ::unlink(path.c_str());
        ::rmdir(dir.c_str());
    }
    std::string contents() const {
        // Seeking to the end gives the size. pread then reads from offset zero whatever the
        // descriptor's current position is.
        std::string out(static_cast<size_t>(::lseek(fd, 0, SEEK_END)), '\0');
        ::pread(fd, out.data(), out.size(), 0);
        return out;
    }
};

// Hands out `pieces` in turn, then the end (or `final_error`).
UploadBodyReader scripted_reader(std::vector<std::string> pieces, int final_error = 0) {
    // The pieces and the position sit behind a shared pointer, so copies of the reader advance
    // together and the lambda need not be mutable.
    auto state = std::make_shared<std::pair<std::vector<std::string>, size_t>>(std::move(pieces), 0);
    return [state, final_error](std::span<uint8_t> buffer) -> Result<size_t, int> {
        auto& [items, next] = *state;
        // Once the pieces run out, every further call gives the same answer: zero bytes for a
        // normal end, or the scripted error.
        if (next == items.size()) {
            if (final_error != 0) return fail(final_error);
            return size_t{0};
        }
        const std::string& piece = items[next++];
        // The copy does not split pieces, so each one must fit in the buffer the writer offers.
        std::copy(piece.begin(), piece.end(), buffer.begin());
        return piece.size();
    };
}

TEST(UploadBodyWriter, StoresAndHashesTheBody) {
    Spool spool;
    // The two pieces have 6 and 5 bytes, which matches the declared 11. The digest covers them as
    // one continuous body.
    auto stored = stream_upload_body_to_file(scripted_reader({"hello ", "world"}), 100, spool.fd, 11, spool.path);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bytes, 11u);
    EXPECT_EQ(stored->path, spool.path);
    EXPECT_EQ(stored->sha256_hex, "b94d27b9934d3e08a52e52d7da7dabfac484efe37a5380ee9088f7ace2efcde9");
    EXPECT_EQ(spool.contents(), "hello world");
}

TEST(UploadBodyWriter, EmptyBodyHasTheEmptyDigest) {
    Spool spool;
    // With no declared length there is nothing to compare the total with, so a body of zero bytes
    // is a success.
    auto stored = stream_upload_body_to_file(scripted_reader({}), 100, spool.fd, std::nullopt, spool.path);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bytes, 0u);
    EXPECT_EQ(stored->sha256_hex, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(UploadBodyWriter, FailureKinds) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        int final_error;
        uint64_t max;
        std::optional<uint64_t> declared;
        UploadStoreError expected;
    };
    // A body must match its declared length exactly: 99 and 101 bytes against 100 are both bad
    // requests. Without a declared length the maximum decides, and 5 + 3 = 8 exceeds 7. EAGAIN and
    // ETIMEDOUT count as timeouts, while a connection reset is a bad request.
    const Case cases[] = {
        {"short of the declared length", {std::string(99, 'x')}, 0, 1000, 100, UploadStoreError::BadRequest},
        {"past the declared length", {std::string(101, 'x')}, 0, 1000, 100, UploadStoreError::BadRequest},
        {"past the maximum", {"12345", "678"}, 0, 7, std::nullopt, UploadStoreError::TooLarge},
        {"read timed out", {"ab"}, EAGAIN, 100, std::nullopt, UploadStoreError::TimedOut},
        {"socket timeout", {}, ETIMEDOUT, 100, std::nullopt, UploadStoreError::TimedOut},
        {"connection reset", {"ab"}, ECONNRESET, 100, std::nullopt, UploadStoreError::BadRequest},
    };
    for (const auto& c : cases) {
        // A new spool for each case keeps bytes from a failed upload out of the next one.
        Spool spool;
        auto stored = stream_upload_body_to_file(scripted_reader(c.pieces, c.final_error), c.max, spool.fd, c.declared,
                                                 spool.path);
        ASSERT_FALSE(stored) << c.what;
        EXPECT_EQ(stored.error(), c.expected) << c.what;
    }
}

// The first piece fits in 7 bytes; the second would bring the total to 8. It is refused whole, so
// not even the 2 bytes that still had room are written.
TEST(UploadBodyWriter, OversizedPieceIsNotWritten) {
    Spool spool;
    auto stored = stream_upload_body_to_file(scripted_reader({"12345", "678"}), 7, spool.fd, std::nullopt, spool.path);
    ASSERT_FALSE(stored);
    EXPECT_EQ(spool.contents(), "12345");
}

TEST(UploadBodyWriter, WriteFailureIsInsufficientStorage) {
    Spool spool;
    // Writing through a read-only descriptor fails reliably, so the storage error can be tested
    // without a full disk.
    int read_only = ::open(spool.path.c_str(), O_RDONLY | O_CLOEXEC);
    auto stored = stream_upload_body_to_file(scripted_reader({"x"}), 10, read_only, std::nullopt, spool.path);
    ::close(read_only);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), UploadStoreError::InsufficientStorage);
}

// Fixes the HTTP status for each error kind, which clients see.
TEST(UploadBodyWriter, StatusOfEachKind) {
    EXPECT_EQ(upload_store_error_status(UploadStoreError::TooLarge), 413);
    EXPECT_EQ(upload_store_error_status(UploadStoreError::TimedOut), 408);
    EXPECT_EQ(upload_store_error_status(UploadStoreError::BadRequest), 400);
    EXPECT_EQ(upload_store_error_status(UploadStoreError::Internal), 500);
    EXPECT_EQ(upload_store_error_status(UploadStoreError::InsufficientStorage), 507);
    EXPECT_EQ(upload_store_error_reason(UploadStoreError::InsufficientStorage), "Insufficient Storage");
}

}  // namespace
}  // namespace zorv
