/*
 * Does file work on plain descriptors: opening, reading and writing whole contents, copying,
 * flushing, moving and creating directories. Failures travel as an int, either an errno or one of
 * the extra codes that io_error_text words, so a caller can test the code before turning it into
 * text. The whole-file routines open through open_plain, give the number to a FileDescriptor that
 * closes it, and pass it to the read and write loops. Those loops leave the descriptor open and
 * retry interrupted calls themselves.
 */
#include "files/plain_io.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <limits>

#include "files/confined_path.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Paths are checked before c_str() is used, since the system call would stop at the NUL and act on
// a shorter name.
bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// Reads grow the buffer in steps of this size, so a short file costs no
// limit-sized allocation.
constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

std::string io_error_text(int code) {
    // The named cases are not system errors, so strerror could not describe them; everything else
    // is taken as an errno.
    switch (code) {
        case kPathHasNul: return "file name contained an unexpected NUL byte";
        case kInvalidUtf8: return "stream did not contain valid UTF-8";
        case kWriteZero: return "failed to write whole buffer";
        case kBackgroundFailed: return "background task failed";
        default: return os_error_text(code);
    }
}

Result<struct stat, int> status_of(std::string_view path, bool follow_links) {
    if (has_nul(path)) return fail(kPathHasNul);
    std::string c_path(path);
    struct stat st {};
    // For a dangling link, stat fails with ENOENT while lstat succeeds and describes the link
    // itself.
    int rc = follow_links ? ::stat(c_path.c_str(), &st) : ::lstat(c_path.c_str(), &st);
    if (rc != 0) return fail(errno);
    return st;
}

// The caller owns the descriptor returned. The mode 0666, less the umask, matters only when
// `flags` creates the file.
Result<int, int> open_plain(std::string_view path, int flags) {
    if (has_nul(path)) return fail(kPathHasNul);
    std::string c_path(path);
    int fd;
    do {
        // O_NONBLOCK keeps the open itself from waiting, as a read-only open of a FIFO without a
        // writer would.
        fd = ::open(c_path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(errno);
    int status = ::fcntl(fd, F_GETFL);
    // The flag is cleared again so that later reads and writes block normally; otherwise they
    // could fail with EAGAIN, which the loops here do not retry.
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
        int error = errno;
        ::close(fd);
        return fail(error);
    }
    return fd;
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

// Reads go through a scratch chunk, so the text is never zero-filled ahead
// of the data nor left holding a chunk of spare room.
Result<std::string, int> read_at_most(int fd, uint64_t cap) {
    std::string out;
    // A regular file says its size, so the text is made at that size once
    // instead of regrowing through copies.
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        // The size is only a hint for the allocation: a 100-byte file with a cap of 10 reserves
        // 10, and a file that grows meanwhile is still read up to the cap.
        out.reserve(static_cast<size_t>(std::min<uint64_t>(cap, static_cast<uint64_t>(status.st_size))));
    }
    std::unique_ptr<char[]> chunk(new char[kReadChunk]);
    while (out.size() < cap) {
        // The last read is cut to what the cap leaves, so the result never exceeds it. A result of
        // exactly `cap` bytes does not tell whether more follows.
        size_t want = static_cast<size_t>(std::min<uint64_t>(kReadChunk, cap - out.size()));
        ssize_t n = ::read(fd, chunk.get(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) break;
        out.append(chunk.get(), static_cast<size_t>(n));
    }
    return out;
}

Status<int> write_all(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part: if 4 of 10 bytes go out, the next call starts at offset 4 with
        // 6 left.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        // Without progress the loop would never end, so a zero answer becomes an error.
        if (n == 0) return fail(kWriteZero);
        done += static_cast<size_t>(n);
    }
    return Unit{};
}

Status<int> copy_descriptor_content(int from, int to) {
    // A pseudo-file reports no length and the kernel copy then sees none;
    // a first answer of nothing is left to the read loop to confirm.
    bool copied_any = false;
    while (true) {
        // Null offsets make the kernel use and advance both file positions, so a fallback after a
        // partial copy carries on where it stopped. Each call asks for at most 1 GiB.
        ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, size_t{1} << 30, 0);
        if (copied == 0 && !copied_any) break;
        if (copied == 0) return Unit{};
        if (copied > 0) {
            copied_any = true;
            continue;
        }
        if (errno == EINTR) continue;
        // These say that the kernel copy does not work for this pair of files, such as ones on
        // different file systems; ordinary reads and writes may still do.
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
        return fail(errno);
    }
    char buffer[64 * 1024];
    while (true) {
        ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(errno);
        if (got == 0) return Unit{};
        auto written = write_all(to, {reinterpret_cast<const uint8_t*>(buffer), static_cast<size_t>(got)});
        if (!written) return written;
    }
}

Status<int> sync_descriptor(int fd) {
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(errno);
    return Unit{};
}

// Truncates the file in place, so readers can see it empty or partly written, and a failed write
// leaves it that way.
Status<int> write_plain_file(std::string_view path, std::span<const uint8_t> bytes) {
    auto opened = open_plain(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (!opened) return fail(opened.error());
    FileDescriptor file(opened.value());
    auto written = write_all(file.get(), bytes);
    if (!written) return written;
    // The descriptor is released first so that the destructor does not close it a second time.
    // Closing here lets a late write error be reported; on Linux an interrupted close has already
    // freed the descriptor, so EINTR is not a failure.
    if (::close(file.release()) != 0 && errno != EINTR) return fail(errno);
    return Unit{};
}

// The span borrows the text, which must outlive it.
std::span<const uint8_t> text_bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Answers 0 or the errno; an existing `to` gives EEXIST.
int move_without_replacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int code = errno;
    // These two mean the flag is not supported here. A hard link also refuses an existing name, so
    // it stands in, though both names exist for a moment.
    if (code != EINVAL && code != ENOSYS) return code;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

std::string random_temp_suffix() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    uint8_t random[6];
    size_t got = 0;
    while (got < sizeof random) {
        ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
        else if (errno != EINTR) break;
    }
    // getrandom only fails without a kernel entropy source; the names then
    // still differ through the exclusive creation retries.
    static thread_local uint32_t fallback = static_cast<uint32_t>(::getpid()) * 2654435761u;
    std::string suffix(6, 'a');
    for (size_t i = 0; i < 6; ++i) {
        // The shift keeps the top byte of the 32-bit state, so both sources give a value from 0 to
        // 255. A byte of 200 leaves 14 after division by 62, which picks 'O'.
        uint32_t r = i < got ? random[i] : (fallback = fallback * 1664525u + 1013904223u) >> 24;
        suffix[i] = kAlphabet[r % 62];
    }
    return suffix;
}

// mkdir -p: each missing ancestor in turn, an existing directory counting
// as made.
int make_directories(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return 0;
    int error = errno;
    if (error == EEXIST) {
        struct stat st {};
        // stat follows links, so a link to a directory counts as made; any other existing entry
        // answers EEXIST.
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : EEXIST;
    }
    if (error != ENOENT) return error;
    // Trailing slashes are skipped to find the real last name: for "a/b//" the parent is "a", not
    // "a/b".
    size_t end = path.find_last_not_of('/');
    size_t slash = end == std::string::npos ? std::string::npos : path.find_last_of('/', end);
    // A single relative name has no parent to make, so ENOENT stands; the empty path ends here
    // too.
    if (slash == std::string::npos) return error;
    std::string parent = path.substr(0, slash);
    if (parent.find_first_not_of('/') == std::string::npos) return error;
    // For "a/b/c" with nothing there, the calls descend to "a", and then "a/b" and "a/b/c" are
    // made on the way back.
    if (int parent_error = make_directories(parent)) return parent_error;
    if (::mkdir(path.c_str(), 0777) == 0) return 0;
    error = errno;
    struct stat st {};
    // Another process may have made the directory since the first attempt, which counts as
    // success.
    return error == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : error;
}

Result<std::string, int> read_text_file(const std::string& path) {
    auto opened = open_plain(path, O_RDONLY);
    if (!opened) return fail(opened.error());
    FileDescriptor file(opened.value());
    // No cap applies, so the whole file is held in memory, and it is checked as UTF-8 only after
    // the last byte is read.
    auto bytes = read_at_most(file.get(), std::numeric_limits<uint64_t>::max());
    if (!bytes) return bytes;
    if (!is_valid_utf8(bytes.value())) return fail(kInvalidUtf8);
    return bytes;
}

}  // namespace zorv
