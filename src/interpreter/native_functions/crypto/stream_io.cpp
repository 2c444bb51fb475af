/*
 * Retries interrupted reads and serves small requests from a buffer that is refilled only once it
 * is empty, so bytes keep file order. read_exact loops over read_some, which goes through
 * read_once.
 */
#include "interpreter/native_functions/crypto/stream_io.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zorv {

Result<size_t, int> read_once(int fd, std::span<uint8_t> buffer) {
    while (true) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) return fail(errno);
    }
}

Result<size_t, int> BufferedReader::read_some(std::span<uint8_t> out) {
    if (out.empty()) return size_t{0};
    if (begin_ == end_) {
        // A request as big as the buffer gains nothing from it.
        if (out.size() >= buffer_.size()) return read_once(fd_, out);
        auto got = read_once(fd_, buffer_);
        if (!got) return got;
        begin_ = 0;
        end_ = *got;
        if (end_ == 0) return size_t{0};
    }
    size_t n = std::min(out.size(), end_ - begin_);
    std::memcpy(out.data(), buffer_.data() + begin_, n);
    // The bytes between begin_ and end_ are still unread, and the next call takes them first.
    begin_ += n;
    return n;
}

ExactRead BufferedReader::read_exact(std::span<uint8_t> out) {
    while (!out.empty()) {
        auto got = read_some(out);
        if (!got) {
            error_ = got.error();
            return ExactRead::Failed;
        }
        // Input that stops part way also lands here; bytes already copied stay in the caller's
        // span.
        if (*got == 0) return ExactRead::EndOfInput;
        out = out.subspan(*got);
    }
    return ExactRead::Filled;
}

}  // namespace zorv
