/*
 * Copies a byte range of a regular file to a caller-supplied writer through one buffer of at most
 * 64 KiB. The arguments are checked before the file system is touched, then the file is checked by
 * path and again through its open descriptor. Each chunk is read in full before the writer sees
 * any of it. The count `sent` is shared with the chunk writer, so a failure can report how much
 * had already been taken.
 */
#include "interpreter/native_functions/net/file_range.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "files/confined_path.hpp"  // os_error_text
#include "interpreter/native_functions/io/private.hpp"

namespace zorv {

namespace {

constexpr size_t kChunkBytes = 65536;
constexpr int64_t kMaxRangeBytes = 67108864;
constexpr size_t kMaxPathBytes = 4096;

// Closes the file on every path out.
struct OpenFile {
    int fd;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads exactly `size` bytes; a file that ends early is a failure too.
Status<std::string> read_exactly(int fd, uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, data + done, size - done);
        // A signal before any data arrived is no failure; the same position is read again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(os_error_text(errno));
        if (n == 0) return fail(std::string("failed to fill whole buffer"));
        done += static_cast<size_t>(n);
    }
    return Unit{};
}

// Hands one chunk to the writer until all of it is taken.
Status<std::string> write_chunk(std::string_view op, const uint8_t* data, size_t size, uint64_t& sent,
                                const FileRangeWriter& write) {
    size_t done = 0;
    while (done < size) {
        auto taken = write(data + done, size - done);
        if (!taken) {
            return fail(std::string(op) + " write failed after " + std::to_string(sent) + " bytes: " + taken.error());
        }
        // Without this stop, a writer that keeps taking nothing would loop forever.
        if (*taken == 0) return fail(std::string(op) + " write made no progress after " + std::to_string(sent) + " bytes");
        done += *taken;
        // Counted per piece, not per chunk: if the writer takes 40000 bytes of the first chunk and
        // then fails, the message says 40000.
        sent += *taken;
    }
    return Unit{};
}

}  // namespace

Result<uint64_t, std::string> send_file_range(std::string_view op, std::string_view path, int64_t offset,
                                              int64_t count, const FileRangeWriter& write) {
    std::string name(op);
    if (path.empty() || path.size() > kMaxPathBytes) return fail(name + " path must be 1-4096 bytes");
    if (offset < 0 || count < 0) return fail(name + " offset and count must be non-negative");
    if (count > kMaxRangeBytes) return fail(name + " count exceeds the 64 MiB limit");
    // `c_str()` would end at the NUL and name a different file.
    if (path.find('\0') != std::string_view::npos) {
        return fail(name + " cannot inspect file: file name contained an unexpected NUL byte");
    }
    std::string owned(path);
    struct stat info{};
    if (::lstat(owned.c_str(), &info) != 0) return fail(name + " cannot inspect file: " + os_error_text(errno));
    if (!S_ISREG(info.st_mode)) return fail(name + " requires a non-symlink regular file");
    // The path may have changed since `lstat`, so a symlink now in its place is refused here.
    OpenFile file{::open(owned.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd < 0) return fail(file_range_open_error(op, os_error_text(errno)));
    if (::fstat(file.fd, &info) != 0) return fail(file_range_inspect_error(op, os_error_text(errno)));
    // Subtracting avoids the overflow `offset + count` could cause. With size 100, offset 90 and
    // count 20, 10 bytes remain and the range is refused.
    if (!S_ISREG(info.st_mode) || info.st_size < offset || info.st_size - offset < count) {
        return fail(name + " range exceeds the regular file");
    }
    // An empty range still needs a valid file, and its offset may equal the size.
    if (count == 0) return uint64_t{0};
    if (::lseek(file.fd, offset, SEEK_SET) < 0) return fail(file_range_seek_error(op, os_error_text(errno)));
    std::vector<uint8_t> buffer(std::min<uint64_t>(kChunkBytes, static_cast<uint64_t>(count)));
    uint64_t sent = 0;
    const auto total = static_cast<uint64_t>(count);
    while (sent < total) {
        // A count of 150000 goes out as 65536, 65536 and 18928.
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, total - sent));
        if (auto read = read_exactly(file.fd, buffer.data(), chunk); !read) {
            return fail(file_range_partial_read_error(op, sent, read.error()));
        }
        if (auto written = write_chunk(op, buffer.data(), chunk, sent, write); !written) return fail(std::move(written).error());
    }
    return total;
}

}  // namespace zorv
