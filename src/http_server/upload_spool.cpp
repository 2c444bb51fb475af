// Upload spool files; see the header for the contract.
#include "http_server/upload_spool.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>

#include "builtins/random.hpp"

namespace zorv {
namespace {

// Stores an upload body in a randomly named private file inside a checked spool directory.
// store_upload_artifact validates its arguments, opens the directory, then creates, checks and
// removes files relative to that handle, so renaming the directory midway cannot redirect them.
// Each failure becomes a BodyFailure, and a file that was created is unlinked first. On success
// the file stays, and remove_upload_artifact deletes it later by path.
constexpr mode_t kPermissionBits = 0777;

// Closes a descriptor on every way out.
struct FdGuard {
    // Negative means there is nothing to close.
    int fd = -1;
    ~FdGuard() {
        if (fd >= 0) ::close(fd);
    }
};

// A file-size limit (ulimit -f) must end in EFBIG and a 507, not in the
// signal that kills the process by default.
void ignore_file_size_signal() {
    // A signal disposition applies to the whole process, so setting it once covers the other
    // threads too.
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

// ".zorv-http-upload-" + a random version-4 UUID + ".body".
std::optional<std::string> new_spool_file_name() {
    unsigned char bytes[16];
    if (!os_random_bytes(std::span<uint8_t>(bytes, sizeof bytes))) return std::nullopt;
    // Puts version 4 in the high half of byte 6 and keeps the random low half: 0xAB becomes 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // Sets the top two bits to the binary variant 10: 0xFF becomes 0xBF.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = ".zorv-http-upload-";
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 digit groups.
        if (i == 4 || i == 6 || i == 8 || i == 10) name.push_back('-');
        name.push_back(kHex[bytes[i] >> 4]);
        name.push_back(kHex[bytes[i] & 0x0F]);
    }
    return name + ".body";
}

std::string join_spool_path(const std::string& directory, const std::string& name) {
    if (!directory.empty() && directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

BodyFailure from_store_error(UploadStoreError error) {
    switch (error) {
        case UploadStoreError::TooLarge: return BodyFailure::TooLarge;
        case UploadStoreError::TimedOut: return BodyFailure::TimedOut;
        case UploadStoreError::BadRequest: return BodyFailure::BadRequest;
        case UploadStoreError::Internal: return BodyFailure::SpoolRejected;
        case UploadStoreError::InsufficientStorage: return BodyFailure::StorageFailed;
    }
    return BodyFailure::SpoolRejected;
}

// The spool directory as a path-only handle, checked to be the very 0700
// directory the path named when it was looked up.
Result<int, BodyFailure> open_spool_directory(const std::string& spool_directory) {
    struct stat named {};
    if (::lstat(spool_directory.c_str(), &named) != 0) return fail(BodyFailure::SpoolRejected);
    // lstat does not follow a final link, so a link fails the directory test. The mode must match
    // exactly: 0750 is refused, and so is 0500.
    if (!S_ISDIR(named.st_mode) || (named.st_mode & kPermissionBits) != 0700) return fail(BodyFailure::SpoolRejected);
    int dir = ::open(spool_directory.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return fail(BodyFailure::SpoolRejected);
    struct stat opened {};
    // Device and inode together identify the directory. A mismatch means the path was pointed at
    // something else between lstat and open.
    if (::fstat(dir, &opened) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino ||
        (opened.st_mode & kPermissionBits) != 0700) {
        ::close(dir);
        return fail(BodyFailure::SpoolRejected);
    }
    return dir;
}

// The new file must be ours alone: 0600 and owned by the directory's owner.
Status<BodyFailure> check_new_spool_file(int dir, int file) {
    struct stat file_stat {};
    if (::fstat(file, &file_stat) != 0) return fail(BodyFailure::StorageFailed);
    struct stat dir_stat {};
    if (::fstat(dir, &dir_stat) != 0) return fail(BodyFailure::SpoolRejected);
    // The owner is compared with the directory's, not with the process's user id.
    if ((file_stat.st_mode & kPermissionBits) != 0600 || file_stat.st_uid != dir_stat.st_uid) {
        return fail(BodyFailure::SpoolRejected);
    }
    return Unit{};
}

}  // namespace

Result<StoredUpload, BodyFailure> store_upload_artifact(const HttpServerBodyReader& reader,
                                                        std::optional<uint64_t> declared_length,
                                                        const std::string& spool_directory, int64_t max_body_bytes) {
    if (max_body_bytes < 1 || max_body_bytes > kMaxUploadBodyBytes || spool_directory.empty() ||
        spool_directory.size() > kMaxSpoolPathBytes) {
        return fail(BodyFailure::SpoolRejected);
    }
    const auto limit = static_cast<uint64_t>(max_body_bytes);
    // Refuses an oversized upload before any file exists. The limit is also passed to the
    // streaming step, because a length may be missing.
    if (declared_length && *declared_length > limit) return fail(BodyFailure::TooLarge);

    auto dir = open_spool_directory(spool_directory);
    if (!dir) return fail(dir.error());
    // From here the directory handle is closed on each return; the file descriptor below is closed
    // by hand.
    FdGuard dir_guard{*dir};

    auto name = new_spool_file_name();
    if (!name) return fail(BodyFailure::SpoolRejected);
    std::string path = join_spool_path(spool_directory, *name);

    ignore_file_size_signal();
    // O_EXCL makes a name that already exists an error instead of reusing that file, and
    // O_NOFOLLOW refuses a link in its place.
    int file = ::openat(*dir, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) return fail(BodyFailure::StorageFailed);
    // The umask may have taken bits the checks below insist on.
    bool private_mode = ::fchmod(file, 0600) == 0;
    auto checked = private_mode ? check_new_spool_file(*dir, file) : Status<BodyFailure>(fail(BodyFailure::StorageFailed));
    if (!checked) {
        ::close(file);
        ::unlinkat(*dir, name->c_str(), 0);
        return fail(checked.error());
    }

    auto stored = stream_upload_body_to_file(reader, limit, file, declared_length, path);
    ::close(file);
    // A partly written body is of no use to the caller, who receives no path on failure and could
    // not remove it.
    if (!stored) {
        ::unlinkat(*dir, name->c_str(), 0);
        return fail(from_store_error(stored.error()));
    }
    return std::move(stored).value();
}

Status<int> remove_upload_artifact(const std::string& path) {
    // A file that is already gone counts as removed, so calling this twice is harmless.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return Unit{};
    return fail(errno);
}

}  // namespace zorv
