/*
 * Collects output in a buffer, writes it to an exclusively created temporary file and links that
 * file under its final name. Calls run create, write, finish, publish. Until publish succeeds the
 * object owns the temporary name, and its destructor removes it.
 */
#include "interpreter/native_functions/crypto/stream_output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/atomic_publish.hpp"
#include "files/plain_io.hpp"

namespace zorv {

StreamOutputFile::StreamOutputFile(std::string path, int fd, size_t capacity)
    : path_(std::move(path)), fd_(fd), buffer_(capacity) {}

StreamOutputFile::StreamOutputFile(StreamOutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(other.fd_),
      buffer_(std::move(other.buffer_)),
      used_(other.used_),
      published_(other.published_) {
    other.fd_ = -1;
    other.published_ = true;  // the moved-from husk owns no name
}

StreamOutputFile::~StreamOutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!published_) ::unlink(path_.c_str());
}

Result<StreamOutputFile, std::string> StreamOutputFile::create(std::string temporary_path, size_t buffer_capacity) {
    int fd = ::open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(io_error_text(errno));
    // Built before fchmod, so a failure there closes the descriptor and removes the name.
    StreamOutputFile file(std::move(temporary_path), fd, buffer_capacity);
    // The creation mask may only have taken bits away; the file is private
    // whatever it was.
    if (::fchmod(fd, 0600) != 0) return fail(io_error_text(errno));
    return file;
}

Status<std::string> StreamOutputFile::flush() {
    auto written = write_all(fd_, std::span(buffer_.data(), used_));
    // Cleared on failure too, so a later flush does not write the same bytes again.
    used_ = 0;
    if (!written) return fail(io_error_text(written.error()));
    return Unit{};
}

Status<std::string> StreamOutputFile::write(std::span<const uint8_t> bytes) {
    if (bytes.size() > buffer_.size() - used_) {
        if (auto flushed = flush(); !flushed) return flushed;
    }
    // The buffer is empty here, which keeps the order. With 8 bytes of room and 6 used, writing 8
    // flushes the 6 first, then goes straight to the file.
    if (bytes.size() >= buffer_.size()) {
        auto written = write_all(fd_, bytes);
        if (!written) return fail(io_error_text(written.error()));
        return Unit{};
    }
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return Unit{};
}

Status<std::string> StreamOutputFile::finish() {
    if (auto flushed = flush(); !flushed) return flushed;
    auto synced = sync_descriptor(fd_);
    if (!synced) return fail(io_error_text(synced.error()));
    int fd = fd_;
    // Given up before close, so the destructor cannot close the number a second time.
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return fail(io_error_text(errno));
    return Unit{};
}

Result<bool, std::string> StreamOutputFile::publish(const std::string& output_path) {
    auto record = publish_without_replacement(path_, output_path);
    if (!record) {
        return fail("Cannot publish stream AEAD output '" + output_path + "' without replacement: " + record.error());
    }
    // Set only after the link exists; a failed publish leaves the temporary file to the
    // destructor.
    published_ = true;
    return record->source_removed;
}

}  // namespace zorv
