#pragma once
// Whole-file I/O on plain paths, shared by the file natives and the atomic
// writer: system calls that refuse a path holding NUL, retry interrupted
// calls and answer an error code instead of throwing, and the texts those
// codes read as in messages.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

// Error codes: an errno value, or one of the runtime's own conditions below.
inline constexpr int kPathHasNul = -1;      // "file name contained an unexpected NUL byte"
inline constexpr int kInvalidUtf8 = -2;     // "stream did not contain valid UTF-8"
inline constexpr int kWriteZero = -3;       // "failed to write whole buffer"
inline constexpr int kBackgroundFailed = -4;  // "background task failed"

// "{description} (os error {n})" for an errno, the runtime's text otherwise.
std::string io_error_text(int code);

// The largest whole file a plain read takes and the largest payload a plain
// write accepts.
inline constexpr uint64_t kPlainFileLimit = 8388608;

// stat (follow_links) or lstat of the path.
Result<struct stat, int> status_of(std::string_view path, bool follow_links);

// open(2) with O_CLOEXEC; mode 0666 for created files. A FIFO opens without
// waiting for its other end (a writer then fails with ENXIO instead of
// hanging); the descriptor is blocking once open.
Result<int, int> open_plain(std::string_view path, int flags);

// Closes on destruction.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Reads until end of stream or until `cap` bytes are in hand, whichever is
// first; a stream longer than its status said is still cut at `cap`.
Result<std::string, int> read_at_most(int fd, uint64_t cap);

// The whole file, which must be UTF-8 (else kInvalidUtf8); no size limit.
Result<std::string, int> read_text_file(const std::string& path);

// Writes every byte; a write that accepts nothing is kWriteZero.
Status<int> write_all(int fd, std::span<const uint8_t> bytes);

// Everything from `from`'s offset to its end appended to `to`: the
// kernel's in-place copy where both files allow it, else a read loop.
Status<int> copy_descriptor_content(int from, int to);

// fsync, retried while interrupted.
Status<int> sync_descriptor(int fd);

// Create or truncate, write the whole content, close.
Status<int> write_plain_file(std::string_view path, std::span<const uint8_t> bytes);

// Moves `from` to the new name `to`, never replacing an entry there: a
// no-replace rename, or where the kernel or file system lacks the flag a
// hard link followed by the removal of `from`. 0, or the failure's errno.
int move_without_replacing(const std::string& from, const std::string& to);

// mkdir -p with mode 0777 before the creation mask; an existing directory
// counts as made. 0, or the failing step's errno.
int make_directories(const std::string& path);

// Six random ASCII letters and digits, for temporary names.
std::string random_temp_suffix();

std::span<const uint8_t> text_bytes(std::string_view text);

}  // namespace zorv
