// The web-data family's file primitives: every read is bounded, no path is
// followed through a link, and nothing created replaces what is there.
#include "interpreter/native_functions/web_data/bounded.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/utf8_text.hpp"

namespace zorv {
namespace {

constexpr std::string_view kNotBoundedLink = "expected bounded regular non-symlink file";
constexpr std::string_view kOutputLimit = "output byte limit exceeded";
constexpr std::string_view kExpandedLimit = "expanded XML exceeded byte limit";
constexpr std::string_view kRecordLimit = "JSONL record exceeds byte limit";
// Shared by both creators below: a taken name or an interrupted call uses up one attempt, and
// every attempt draws a new suffix.
constexpr int kTempAttempts = 100;


// The directory part of a path as written, "." for a single component.
std::string parent_of(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // "/b" must give "/": the plain cut would leave an empty string, and create_temp_file would
    // then work in the current directory.
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

}  // namespace

Result<int64_t, std::string> read_limit_argument(const Value& value, int64_t maximum) {
    if (!value.is(ValueTag::Int) || value.as_int() < 1 || value.as_int() > maximum) {
        return fail("limit must be 1.." + std::to_string(maximum));
    }
    return value.as_int();
}

Result<FileDescriptor, std::string> open_bounded_regular_file(std::string_view path, uint64_t maximum) {
    // The path is checked by name before opening and by descriptor after it, since the name may
    // come to mean another file in between.
    auto before = status_of(path, false);
    if (!before) return fail(io_error_text(before.error()));
    if (!S_ISREG(before->st_mode) || static_cast<uint64_t>(before->st_size) > maximum) {
        return fail(std::string(kNotBoundedLink));
    }
    std::string name(path);
    // O_NOFOLLOW fails the open if the last component is now a link, and O_NONBLOCK keeps it from
    // waiting for a writer if the name is now a FIFO.
    int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(io_error_text(errno));
    FileDescriptor file(fd);
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) return fail(io_error_text(errno));
    // Repeated on the descriptor, because the file may have grown or been swapped since the first
    // look. Growth after this point is not bounded here.
    if (!S_ISREG(opened.st_mode) || static_cast<uint64_t>(opened.st_size) > maximum) {
        return fail(std::string("expected bounded regular file"));
    }
    // Device and inode together identify a file, so a match on both ties the opened file to the
    // one checked by name.
    if (opened.st_dev != before->st_dev || opened.st_ino != before->st_ino) {
        return fail(std::string("file identity changed"));
    }
    return file;
}

Result<TempFile, std::string> create_temp_file(std::string_view directory) {
    std::string base(directory);
    // c_str() would end at an embedded NUL and name a different path, so such a directory is
    // refused.
    if (base.find('\0') != std::string::npos) return fail(io_error_text(kPathHasNul));
    if (!base.empty() && base.back() != '/') base += '/';
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        std::string path = base + ".tmp" + random_temp_suffix();
        // With O_CREAT, O_EXCL fails on any existing name, even a dangling link, so the descriptor
        // refers to a file made by this call.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return TempFile{FileDescriptor(fd), std::move(path)};
        // Only a collision or an interruption is worth another try; an error such as a missing
        // directory would just repeat.
        if (errno != EEXIST && errno != EINTR) return fail(io_error_text(errno));
    }
    return fail(io_error_text(EEXIST));
}

Result<std::string, std::string> create_temp_directory(std::string_view parent, std::string_view prefix, mode_t mode) {
    std::string base(parent);
    if (base.find('\0') != std::string::npos || prefix.find('\0') != std::string_view::npos) {
        return fail(io_error_text(kPathHasNul));
    }
    if (!base.empty() && base.back() != '/') base += '/';
    base += prefix;
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        std::string path = base + random_temp_suffix();
        // mkdir itself fails when the name exists, so no separate check, with its gap before
        // creation, is needed.
        if (::mkdir(path.c_str(), mode) == 0) return path;
        if (errno != EEXIST && errno != EINTR) return fail(io_error_text(errno));
    }
    return fail(io_error_text(EEXIST));
}

// The descriptor is borrowed: the writer does not close it, and it must stay open until the
// destructor has flushed.
CappedWriter::CappedWriter(int fd, uint64_t remaining) : fd_(fd), remaining_(remaining) {
    buffer_.reserve(kWebDataBufferBytes);
}

// A caller that needs to know whether the last bytes arrived must call flush() first; the
// destructor then finds an empty buffer.
CappedWriter::~CappedWriter() { (void)flush(); }

Status<std::string> CappedWriter::flush() {
    if (buffer_.empty()) return Unit{};
    auto written = write_all(fd_, buffer_);
    // Cleared even after a failed write, so that neither a later flush nor the destructor sends
    // the same bytes again after a partial write.
    buffer_.clear();
    if (!written) return fail(io_error_text(written.error()));
    return Unit{};
}

Status<std::string> write_capped(CappedWriter& writer, std::span<const uint8_t> bytes) {
    // Refused before anything changes: with 10 bytes remaining, a write of 11 fails and a later
    // write of 10 is still accepted.
    if (bytes.size() > writer.remaining_) return fail(std::string(kOutputLimit));
    writer.remaining_ -= bytes.size();
    std::vector<uint8_t>& buffer = writer.buffer_;
    // With 8000 bytes buffered, 192 more fit exactly, while 193 flush the buffer first.
    if (buffer.size() + bytes.size() <= kWebDataBufferBytes) {
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
        return Unit{};
    }
    // The older bytes must go out before a large block is written directly, or the output would be
    // out of order.
    if (auto flushed = writer.flush(); !flushed) return flushed;
    if (bytes.size() >= kWebDataBufferBytes) {
        auto written = write_all(writer.fd_, bytes);
        if (!written) return fail(io_error_text(written.error()));
        return Unit{};
    }
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    return Unit{};
}

Status<std::string> write_capped(CappedWriter& writer, std::string_view text) {
    return write_capped(writer, text_bytes(text));
}

Status<std::string> publish_temp_file_noreplace(std::string_view destination, const CappedContent& content,
                                                uint64_t limit) {
    std::string target(destination);
    if (target.find('\0') != std::string::npos) return fail(io_error_text(kPathHasNul));
    // The temporary file sits in the destination's own directory because a rename cannot cross
    // file systems.
    auto temp = create_temp_file(parent_of(target));
    if (!temp) return fail(std::move(temp).error());
    // The inner scope ends the writer's life while the descriptor is still open. If the content
    // fails, the destructor may still write buffered bytes, but only into the file unlinked below.
    auto written = [&]() -> Status<std::string> {
        CappedWriter writer(temp->file.get(), limit);
        if (auto wrote = content(writer); !wrote) return wrote;
        return writer.flush();
    }();
    if (!written) {
        ::unlink(temp->path.c_str());
        return written;
    }
    temp->file = FileDescriptor();
    int code = move_without_replacing(temp->path, target);
    if (code == 0) return Unit{};
    ::unlink(temp->path.c_str());
    return fail("failed to persist temporary file: " + io_error_text(code));
}

Result<size_t, std::string> DescriptorSource::read(std::span<uint8_t> into) {
    while (true) {
        ssize_t n = ::read(fd_, into.data(), into.size());
        // Short reads are passed on as they are. `into` must not be empty, since a count of 0
        // means end of stream.
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
            // A regular file opened non-blocking never waits; anything else
            // is made to wait here rather than fail.
            int flags = ::fcntl(fd_, F_GETFL);
            // Retries only if the flag was set and could be cleared; otherwise the error is
            // returned instead of looping.
            if (flags >= 0 && (flags & O_NONBLOCK) && ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) == 0) continue;
        }
        return fail(io_error_text(errno));
    }
}

// The source is held by reference and must outlive the reader.
ByteLimitedReader::ByteLimitedReader(ByteSource& inner, std::optional<uint64_t> budget, size_t buffer_bytes)
    : inner_(inner), remaining_(budget), buffer_(buffer_bytes) {}

Result<std::span<const uint8_t>, std::string> ByteLimitedReader::fill() {
    // Calling again without consume() returns the same bytes and leaves the source alone.
    if (position_ < filled_) return std::span<const uint8_t>(buffer_.data() + position_, filled_ - position_);
    position_ = filled_ = 0;
    size_t ask = buffer_.size();
    // Asks for one byte beyond the budget to tell a full stream from an oversize one: with 10 left
    // it asks for 11, and getting 11 fails. With 0 left it still asks for 1. The sum cannot pass
    // the buffer size, as the budget is smaller here.
    if (remaining_ && *remaining_ < ask) ask = static_cast<size_t>(*remaining_) + 1;
    auto got = inner_.read(std::span<uint8_t>(buffer_.data(), ask));
    if (!got) return fail(std::move(got).error());
    if (remaining_) {
        if (*got > *remaining_) return fail(std::string(kExpandedLimit));
        *remaining_ -= *got;
    }
    filled_ = *got;
    return std::span<const uint8_t>(buffer_.data(), filled_);
}

// Unchecked: `count` must not exceed the span last returned by fill().
void ByteLimitedReader::consume(size_t count) { position_ += count; }

Result<bool, std::string> read_record_capped_into(ByteLimitedReader& reader, uint64_t limit, std::string& record) {
    record.clear();
    bool any = false;
    while (true) {
        auto filled = reader.fill();
        if (!filled) return fail(std::move(filled).error());
        std::span<const uint8_t> bytes = *filled;
        if (bytes.empty()) break;
        any = true;
        // A last line without a line feed still counts as a record.
        const void* newline = std::memchr(bytes.data(), '\n', bytes.size());
        size_t take = newline ? static_cast<size_t>(static_cast<const uint8_t*>(newline) - bytes.data()) + 1
                              : bytes.size();
        // Never more than limit + 1 bytes in hand, however long the line.
        uint64_t room = limit + 1 - record.size();
        // With a limit of 5, six bytes without a line feed pass here and are held. Any further
        // byte then finds no room and fails; at end of stream the size check after the loop
        // refuses them.
        if (take > room) {
            // The rest of the long line stays unread, so another call would start in the middle of
            // it.
            reader.consume(static_cast<size_t>(room));
            return fail(std::string(kRecordLimit));
        }
        record.append(reinterpret_cast<const char*>(bytes.data()), take);
        reader.consume(take);
        if (newline) break;
    }
    if (!any) return false;
    if (record.size() > limit) return fail(std::string(kRecordLimit));
    // Checked on the whole record, because a multi-byte character may be split between two fills.
    if (!is_valid_utf8(record)) return fail(io_error_text(kInvalidUtf8));
    return true;
}

Result<std::optional<std::string>, std::string> read_record_capped(ByteLimitedReader& reader, uint64_t limit) {
    std::string record;
    auto got = read_record_capped_into(reader, limit, record);
    if (!got) return fail(std::move(got).error());
    // An empty optional means end of stream only; a blank line comes back as a record holding its
    // line feed.
    if (!*got) return std::optional<std::string>{};
    return std::optional<std::string>(std::move(record));
}

}  // namespace zorv
