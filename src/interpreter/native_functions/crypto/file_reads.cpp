/*
 * Opens a path for reading and passes a range of it to a caller's sink through one reused buffer.
 * The read ends at the count, at the end of the file, or at the first failure, which comes back as
 * text.
 */
#include "interpreter/native_functions/crypto/file_reads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zorv {

Result<FileDescriptor, std::string> open_for_digest(std::string_view path) {
    auto opened = open_plain(path, O_RDONLY);
    if (!opened) return fail(io_error_text(opened.error()));
    return FileDescriptor(opened.value());
}

std::optional<std::string> read_file_range(int fd, std::optional<uint64_t> offset, std::optional<uint64_t> count,
                                           std::string_view short_text, const ByteSink& sink) {
    if (offset && ::lseek(fd, static_cast<off_t>(*offset), SEEK_SET) < 0) return io_error_text(errno);
    std::vector<uint8_t> block(kCryptoReadBlock);
    uint64_t remaining = count.value_or(0);
    while (!count || remaining > 0) {
        // A count of 100000 asks for 65536 bytes and, if they all arrive, then for 34464; a short
        // read only means more rounds.
        size_t want = count ? static_cast<size_t>(std::min<uint64_t>(remaining, block.size())) : block.size();
        ssize_t got = ::read(fd, block.data(), want);
        if (got < 0) {
            if (errno == EINTR) continue;
            return io_error_text(errno);
        }
        if (got == 0) {
            if (count) return std::string(short_text);
            break;
        }
        // The span points into the reused block, so its bytes are overwritten by the next read.
        if (auto failed = sink(std::span(block.data(), static_cast<size_t>(got)))) return failed;
        remaining -= count ? static_cast<uint64_t>(got) : 0;
    }
    return std::nullopt;
}

}  // namespace zorv
