// Byte-range natives of the io family: thin wrappers over single system
// calls on plain paths, every failure naming the path and the system error.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "interpreter/native_functions/io/io.hpp"
#include "interpreter/native_functions/io/shared.hpp"

namespace zorv {

namespace {

// A read of a non-regular file is given a buffer of at most this many
// bytes; regular files get what is left after the offset.
constexpr uint64_t kMaxStreamReadBytes = 16 * 1024 * 1024;

// Reads errno at the moment of the call, so it must run before another system call can overwrite
// the value.
std::string last_os_error() { return os_error_text(errno); }

// Closes the descriptor on every path out of a native.
class FileHandle {
public:
    // Accepts the result of open as it is, a negative failure value included; ok() must be checked
    // before fd() is used.
    explicit FileHandle(int fd) : fd_(fd) {}
    // Copying is deleted because two handles with one descriptor would close the same number
    // twice, and the second close could hit a descriptor opened in between.
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }

private:
    int fd_;
};

// Opens with the given flags and retries when a signal interrupts the call. On failure it returns
// a negative number and leaves errno for the caller's message.
int open_path(const std::string& path, int flags) {
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor out of programs started by exec. The 0666 mode matters
        // just for flags with O_CREAT, and the process umask still removes bits from it: with
        // umask 022 a new file gets 0644.
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

constexpr int kOpenRead = O_RDONLY;
// Without O_CREAT a missing file fails to open, so io_write_at and io_truncate work on existing
// files and do not create one.
constexpr int kOpenUpdate = O_WRONLY;
// O_TRUNC empties an existing file during the open itself, before the first byte is written.
// Anything that must be read from that file has to be read earlier.
constexpr int kOpenReplace = O_WRONLY | O_CREAT | O_TRUNC;
// With O_APPEND the kernel moves to the current end of the file for each write, so no seek is
// needed and bytes added by other writers are not overwritten.
constexpr int kOpenAppend = O_WRONLY | O_APPEND | O_CREAT;

// Offsets beyond what the system can address fail in the system call
// itself, as a negative position does.
off_t as_offset(uint64_t offset) {
    // The comparison is made unsigned, before the cast, so an oversized value cannot turn into
    // some other valid position. With a 64-bit off_t, 2^63 - 1 passes through and 2^63 becomes -1.
    return offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) ? off_t{-1} : static_cast<off_t>(offset);
}

// Moves to an absolute position and reports success as a bool, with errno set on failure. A
// position past the end is accepted: a later read finds nothing there, and a later write leaves a
// gap that reads as zeros. Pipes cannot seek and fail here, even for offset 0.
bool seek_to(int fd, uint64_t offset) {
    off_t position = as_offset(offset);
    if (position < 0) {
        // No system call has run at this point, so errno must be set by hand; otherwise
        // last_os_error() would describe some earlier, unrelated failure.
        errno = EINVAL;
        return false;
    }
    return ::lseek(fd, position, SEEK_SET) >= 0;
}

// Sets the file to exactly this size: a longer file loses its tail, a shorter one is extended with
// bytes that read as zero. Uses the same range check and errno rule as seek_to.
bool set_length(int fd, uint64_t size) {
    off_t length = as_offset(size);
    if (length < 0) {
        errno = EINVAL;
        return false;
    }
    int rc;
    do {
        rc = ::ftruncate(fd, length);
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
}

// The error text of a failed write-all, or nothing.
std::optional<std::string> write_all(int fd, const std::vector<uint8_t>& bytes) {
    // The result is inverted compared with the bool helpers: a value means failure, which is why
    // callers write "if (auto error = ...)".
    return write_all_bytes(fd, bytes.data(), bytes.size());
}

// One read of at most `count` bytes at the current position. The buffer is
// sized by what the file can still give, so a huge count allocates nothing
// it cannot fill.
Result<std::vector<uint8_t>, std::string> read_once(int fd, uint64_t offset, uint64_t count) {
    // This cap stays in force when fstat fails or the descriptor is a pipe or device, where no
    // size says how much can come.
    uint64_t capacity = std::min(count, kMaxStreamReadBytes);
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        uint64_t size = static_cast<uint64_t>(status.st_size);
        // The test against offset prevents unsigned wraparound. For a 10-byte file, offset 4 and
        // count 100 give min(100, 6) = 6, while offset 12 gives 0 instead of a huge number. The
        // caller must already have moved the descriptor to this offset, since the value is used
        // here for the arithmetic alone.
        capacity = std::min(count, size > offset ? size - offset : 0);
    }
    std::vector<uint8_t> buffer;
    try {
        // A regular file is not held to the stream cap, so this allocation can be large; running
        // out of memory becomes an ordinary error text instead of an exception leaving the native.
        buffer.resize(static_cast<size_t>(capacity));
    } catch (const std::bad_alloc&) {
        return fail(os_error_text(ENOMEM));
    }
    // Nothing was asked for or nothing is left, so the result is empty bytes and not an error.
    if (capacity == 0) return buffer;
    ssize_t n;
    do {
        // The loop repeats an interrupted call, not a short one. A pipe that holds 5 bytes when
        // 100 were requested yields those 5.
        n = ::read(fd, buffer.data(), buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fail(last_os_error());
    // Cuts the buffer down to what arrived, so the zero bytes that resize put in the unused part
    // do not reach the script.
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

// Collects everything from the current position to end of file in steps of up to 64 KiB. The total
// has no cap, unlike in read_once, and an error after some chunks discards what was gathered.
Result<std::vector<uint8_t>, std::string> read_to_end(int fd) {
    std::vector<uint8_t> out;
    uint8_t chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            // An interrupted read delivered nothing, so repeating it neither loses nor duplicates
            // bytes.
            if (errno == EINTR) continue;
            return fail(last_os_error());
        }
        if (n == 0) return out;
        out.insert(out.end(), chunk, chunk + n);
    }
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Returns up to count bytes starting at offset. Arguments are checked before the file is opened.
// For a 10-byte file, offset 8 with count 5 returns the last 2 bytes, and offset 10 or more
// returns empty bytes.
NativeOutcome io_read_at(std::span<const Value> args) {
    if (args.size() != 3) return native_failure("io_read_at requires three arguments: path, offset, and count");
    if (!args[0].is(ValueTag::Str)) {
        return native_failure("io_read_at requires path (string), offset (int), and count (int) arguments");
    }
    auto offset = non_negative_count_arg(args[1]);
    if (!offset) return native_failure("io_read_at offset must be non-negative");
    auto count = non_negative_count_arg(args[2]);
    if (!count) return native_failure("io_read_at count must be non-negative");
    const std::string& path = args[0].text();
    FileHandle file(open_path(path, kOpenRead));
    if (!file.ok()) return native_failure("Cannot open file " + quoted(path) + ": " + last_os_error());
    if (!seek_to(file.fd(), *offset)) {
        return native_failure("Cannot seek to offset " + std::to_string(*offset) + " in " + quoted(path) + ": " +
                              last_os_error());
    }
    // The offset is passed again although the descriptor has already moved, because read_once
    // subtracts it from the file size to find how much is left.
    auto bytes = read_once(file.fd(), *offset, *count);
    if (!bytes) {
        return native_failure("Cannot read " + std::to_string(*count) + " bytes at offset " + std::to_string(*offset) +
                              " from " + quoted(path) + ": " + bytes.error());
    }
    return value_bytes(std::move(bytes).value());
}

// Reads from the start without seeking, so unlike io_read_at with offset 0 it also works on a
// pipe.
NativeOutcome io_read_bytes(std::span<const Value> args) {
    if (args.size() != 2) return native_failure("io_read_bytes requires two arguments: path and count");
    if (!args[0].is(ValueTag::Str)) return native_failure("io_read_bytes requires path (string) and count (int) arguments");
    auto count = non_negative_count_arg(args[1]);
    if (!count) return native_failure("io_read_bytes count must be non-negative");
    const std::string& path = args[0].text();
    FileHandle file(open_path(path, kOpenRead));
    if (!file.ok()) return native_failure("Cannot open file " + quoted(path) + ": " + last_os_error());
    auto bytes = read_once(file.fd(), 0, *count);
    if (!bytes) {
        return native_failure("Cannot read " + std::to_string(*count) + " bytes from " + quoted(path) + ": " +
                              bytes.error());
    }
    return value_bytes(std::move(bytes).value());
}

// Has no count: read_to_end takes all that follows the offset. An offset at or past the end of a
// regular file gives empty bytes.
NativeOutcome io_seek_read(std::span<const Value> args) {
    if (args.size() != 2) return native_failure("io_seek_read requires two arguments: path and offset");
    if (!args[0].is(ValueTag::Str)) return native_failure("io_seek_read requires path (string) and offset (int) arguments");
    auto offset = non_negative_count_arg(args[1]);
    if (!offset) return native_failure("io_seek_read offset must be non-negative");
    const std::string& path = args[0].text();
    FileHandle file(open_path(path, kOpenRead));
    if (!file.ok()) return native_failure("Cannot open file " + quoted(path) + ": " + last_os_error());
    if (!seek_to(file.fd(), *offset)) {
        return native_failure("Cannot seek to offset " + std::to_string(*offset) + " in " + quoted(path) + ": " +
                              last_os_error());
    }
    auto bytes = read_to_end(file.fd());
    if (!bytes) {
        return native_failure("Cannot read from offset " + std::to_string(*offset) + " in " + quoted(path) + ": " +
                              bytes.error());
    }
    return value_bytes(std::move(bytes).value());
}

// Overwrites in place and keeps what lies outside the written range. Three bytes at offset 2 of a
// 10-byte file change bytes 2 to 4 and leave the length at 10; at offset 12 the file grows to 15
// and bytes 10 and 11 read as zero.
NativeOutcome io_write_at(std::span<const Value> args) {
    if (args.size() != 3) return native_failure("io_write_at requires three arguments: path, bytes, and offset");
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Bytes)) {
        return native_failure("io_write_at requires path (string), bytes, and offset (int) arguments");
    }
    auto offset = non_negative_count_arg(args[2]);
    if (!offset) return native_failure("io_write_at offset must be non-negative");
    const std::string& path = args[0].text();
    FileHandle file(open_path(path, kOpenUpdate));
    if (!file.ok()) return native_failure("Cannot open file " + quoted(path) + ": " + last_os_error());
    if (!seek_to(file.fd(), *offset)) {
        return native_failure("Cannot seek to offset " + std::to_string(*offset) + " in " + quoted(path) + ": " +
                              last_os_error());
    }
    if (auto error = write_all(file.fd(), args[1].payload<BytesObject>().bytes)) {
        return native_failure("Cannot write bytes at offset " + std::to_string(*offset) + " to " + quoted(path) + ": " +
                              *error);
    }
    return Value::from_bool(true);
}

// Replaces the whole content, creating the file if needed. Empty bytes leave an empty file. The
// old content is gone once the open succeeds, so a write that fails afterwards leaves the new
// content incomplete.
NativeOutcome io_write_bytes(std::span<const Value> args) {
    if (args.size() != 2) return native_failure("io_write_bytes requires two arguments: path and bytes");
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Bytes)) {
        return native_failure("io_write_bytes requires path (string) and bytes arguments");
    }
    const std::string& path = args[0].text();
    FileHandle file(open_path(path, kOpenReplace));
    if (!file.ok()) return native_failure("Cannot write bytes to file " + quoted(path) + ": " + last_os_error());
    if (auto error = write_all(file.fd(), args[1].payload<BytesObject>().bytes)) {
        return native_failure("Cannot write bytes to file " + quoted(path) + ": " + *error);
    }
    return Value::from_bool(true);
}

// Creates a missing file and otherwise adds after the existing content. The position comes from
// the open flag, which is why there is no seek.
NativeOutcome io_append_bytes(std::span<const Value> args) {
    if (args.size() != 2) return native_failure("io_append_bytes requires two arguments: path and bytes");
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Bytes)) {
        return native_failure("io_append_bytes requires path (string) and bytes arguments");
    }
    const std::string& path = args[0].text();
    FileHandle file(open_path(path, kOpenAppend));
    if (!file.ok()) return native_failure("Cannot open file " + quoted(path) + ": " + last_os_error());
    if (auto error = write_all(file.fd(), args[1].payload<BytesObject>().bytes)) {
        return native_failure("Cannot append bytes to file " + quoted(path) + ": " + *error);
    }
    return Value::from_bool(true);
}

// Can grow a file as well as shrink it, as set_length does. Size 0 empties the file but keeps it
// in place.
NativeOutcome io_truncate(std::span<const Value> args) {
    if (args.size() != 2) return native_failure("io_truncate requires two arguments: path and size");
    if (!args[0].is(ValueTag::Str)) return native_failure("io_truncate requires path (string) and size (int) arguments");
    auto size = non_negative_count_arg(args[1]);
    if (!size) return native_failure("io_truncate size must be non-negative");
    const std::string& path = args[0].text();
    FileHandle file(open_path(path, kOpenUpdate));
    if (!file.ok()) return native_failure("Cannot open file " + quoted(path) + ": " + last_os_error());
    if (!set_length(file.fd(), *size)) {
        return native_failure("Cannot truncate file " + quoted(path) + " to " + std::to_string(*size) +
                              " bytes: " + last_os_error());
    }
    return Value::from_bool(true);
}

// Holds the range in memory and makes it the entire content of the destination; offset applies to
// the source alone. The range follows the limits of read_once, so it may be shorter than count.
// Copying offset 2, count 3 of "abcdef" leaves a destination of "cde".
NativeOutcome io_copy_range(std::span<const Value> args) {
    if (args.size() != 4) return native_failure("io_copy_range requires four arguments: source, dest, offset, and count");
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Str)) {
        return native_failure(
            "io_copy_range requires source (string), dest (string), offset (int), and count (int) arguments");
    }
    auto offset = non_negative_count_arg(args[2]);
    if (!offset) return native_failure("io_copy_range offset must be non-negative");
    auto count = non_negative_count_arg(args[3]);
    if (!count) return native_failure("io_copy_range count must be non-negative");
    const std::string& source = args[0].text();
    const std::string& dest = args[1].text();
    FileHandle input(open_path(source, kOpenRead));
    if (!input.ok()) return native_failure("Cannot open source file " + quoted(source) + ": " + last_os_error());
    if (!seek_to(input.fd(), *offset)) {
        return native_failure("Cannot seek to offset " + std::to_string(*offset) + " in " + quoted(source) + ": " +
                              last_os_error());
    }
    auto bytes = read_once(input.fd(), *offset, *count);
    if (!bytes) return native_failure("Cannot read from " + quoted(source) + ": " + bytes.error());
    // The destination is opened after the read has finished, because opening truncates it. This
    // order lets source and destination be the same file, and a failed read leaves the destination
    // untouched.
    FileHandle output(open_path(dest, kOpenReplace));
    if (!output.ok()) return native_failure("Cannot create file " + quoted(dest) + ": " + last_os_error());
    if (auto error = write_all(output.fd(), bytes.value())) {
        return native_failure("Cannot write to " + quoted(dest) + ": " + *error);
    }
    return Value::from_bool(true);
}

// Changes the nine permission bits and reports what the file system then holds. The file is opened
// for reading first, so the caller needs read access to it as well as the right to change its
// mode.
NativeOutcome io_set_permissions(std::span<const Value> args) {
    if (args.size() != 2) return native_failure("io_set_permissions requires two arguments: path and POSIX mode");
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Int)) {
        return native_failure("io_set_permissions requires path (string) and mode (int) arguments");
    }
    int64_t mode = args[1].as_int();
    // The upper bound leaves out the setuid, setgid and sticky bits. A script passes the plain
    // integer value, so 0o644 arrives as 420.
    if (mode < 0 || mode > 0777) return native_failure("io_set_permissions mode must be between 0 and 511 (0o777)");
    const std::string& path = args[0].text();
    FileHandle file(open_path(path, kOpenRead));
    if (!file.ok()) {
        return native_failure("Cannot open file " + quoted(path) + " for permission update: " + last_os_error());
    }
    // Working on the descriptor instead of the path means the change and the check below concern
    // the same file, even if the path is renamed meanwhile.
    if (::fchmod(file.fd(), static_cast<mode_t>(mode)) != 0) {
        return native_failure("Cannot set permissions for " + quoted(path) + ": " + last_os_error());
    }
    struct stat status;
    if (::fstat(file.fd(), &status) != 0) {
        return native_failure("Cannot verify permissions for " + quoted(path) + ": " + last_os_error());
    }
    // Masked to the same nine bits the request may contain; without this the file type bits would
    // make the comparison fail.
    int64_t actual = status.st_mode & 0777;
    DictMap map;
    dict_insert(map, "requested_mode", Value::from_int(mode));
    dict_insert(map, "actual_mode", Value::from_int(actual));
    // A mismatch is reported as false in a successful result, not as a failure, so a script that
    // depends on the mode has to look at this key.
    dict_insert(map, "verified", Value::from_bool(actual == mode));
    return Value::new_dict(std::move(map));
}

// A timestamp in whole seconds, when it is valid and not before the epoch.
std::optional<int64_t> epoch_seconds(int64_t seconds, int64_t nanoseconds) {
    // Zero seconds is valid and gives 0. The fraction is dropped, so 5 s and 900000000 ns gives 5.
    if (nanoseconds < 0 || nanoseconds >= 1000000000 || seconds < 0) return std::nullopt;
    return seconds;
}

// A missing time leaves its key out of the dictionary instead of storing null.
void insert_time(DictMap& map, const char* key, std::optional<int64_t> seconds) {
    if (seconds) dict_insert(map, key, Value::from_int(*seconds));
}

// Collects the fields through statx, or through stat where the kernel lacks statx, then builds one
// dictionary from either. Symbolic links are followed in both branches, so the result describes
// the target. The file itself is not opened, so read permission on it is not needed.
NativeOutcome io_file_metadata(std::span<const Value> args) {
    if (args.size() != 1 || !args[0].is(ValueTag::Str)) {
        return native_failure("io_file_metadata requires a string path argument");
    }
    const std::string& path = args[0].text();
    uint64_t size = 0, device = 0;
    uint32_t mode = 0;
    std::optional<int64_t> modified, created, accessed;
    struct statx extended;
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &extended) == 0) {
        size = extended.stx_size;
        mode = extended.stx_mode;
        device = makedev(extended.stx_dev_major, extended.stx_dev_minor);
        modified = epoch_seconds(extended.stx_mtime.tv_sec, extended.stx_mtime.tv_nsec);
        accessed = epoch_seconds(extended.stx_atime.tv_sec, extended.stx_atime.tv_nsec);
        // The mask tells which fields the file system filled in. A birth time is not available
        // everywhere, and without this check an unset field would be reported as a real date.
        if (extended.stx_mask & STATX_BTIME) {
            created = epoch_seconds(extended.stx_btime.tv_sec, extended.stx_btime.tv_nsec);
        }
    } else {
        // ENOSYS means the call itself is not supported, which is the one case worth a second
        // attempt; a missing file, for example, fails right here. The fallback has no birth time,
        // so "created" is then absent.
        if (errno != ENOSYS) return native_failure("Cannot get metadata for " + quoted(path) + ": " + last_os_error());
        struct stat status;
        if (::stat(path.c_str(), &status) != 0) {
            return native_failure("Cannot get metadata for " + quoted(path) + ": " + last_os_error());
        }
        size = static_cast<uint64_t>(status.st_size);
        mode = status.st_mode;
        device = status.st_dev;
        modified = epoch_seconds(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
        accessed = epoch_seconds(status.st_atim.tv_sec, status.st_atim.tv_nsec);
    }
    DictMap map;
    dict_insert(map, "size", Value::from_int(static_cast<int64_t>(size)));
    dict_insert(map, "is_file", Value::from_bool(S_ISREG(mode)));
    dict_insert(map, "is_dir", Value::from_bool(S_ISDIR(mode)));
    // True when none of the owner, group and other write bits is set: 0444 gives true, 0644 gives
    // false. It looks at mode bits, not at whether this process could write.
    dict_insert(map, "readonly", Value::from_bool((mode & 0222) == 0));
    // Given as decimal text because the number is an unsigned 64-bit value, while an Int is
    // signed.
    dict_insert(map, "device_id", value_string_from_owned(std::to_string(device)));
    // Drops the file type but keeps setuid, setgid and sticky: 0100644 becomes 0644, which the
    // script sees as 420.
    dict_insert(map, "mode", Value::from_int(mode & 07777));
    insert_time(map, "modified", modified);
    insert_time(map, "created", created);
    insert_time(map, "accessed", accessed);
    return Value::new_dict(std::move(map));
}

}  // namespace

// Matches the part after "io_" and passes the arguments on unchecked, since each native validates
// its own. A name that matches nothing is declined, so the caller can try the next group.
NativeOutcome call_io_byte_range_native(std::string_view name, std::span<const Value> args) {
    // Ten characters is the length of "io_read_at", the shortest name handled here. Adding a
    // shorter one means lowering this limit, or the name would be declined.
    if (name.size() < 10 || name.substr(0, 3) != "io_") return native_not_handled();
    std::string_view rest = name.substr(3);
    if (rest == "read_at") return io_read_at(args);
    if (rest == "read_bytes") return io_read_bytes(args);
    if (rest == "seek_read") return io_seek_read(args);
    if (rest == "write_at") return io_write_at(args);
    if (rest == "write_bytes") return io_write_bytes(args);
    if (rest == "append_bytes") return io_append_bytes(args);
    if (rest == "truncate") return io_truncate(args);
    if (rest == "copy_range") return io_copy_range(args);
    if (rest == "set_permissions") return io_set_permissions(args);
    if (rest == "file_metadata") return io_file_metadata(args);
    return native_not_handled();
}

}  // namespace zorv
