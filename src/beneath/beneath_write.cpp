// The rooted atomic writer and its two users, the payload write and the
// streaming copy, and the directory flush that makes a publication durable.
#include "beneath/beneath_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "beneath/beneath.hpp"
#include "builtins/random.hpp"
#include "files/confined_path.hpp"

namespace zorv {

namespace {

using Kind = BeneathErrorKind;

// Size of the one buffer a copy uses, so memory use stays the same however long the source is.
constexpr size_t kCopyChunk = 65536;

std::string write_error(Kind kind, std::string_view detail) { return beneath_error(kWriteLabel, kind, detail); }

// Creates each of the first `count` components that is missing and walks
// into it without following links.
Result<BeneathFd, std::string> open_directories_creating(std::string_view root,
                                                         const std::vector<std::string_view>& components,
                                                         size_t count) {
    auto dir = open_beneath_root(root);
    if (!dir) return fail(write_error(Kind::RootOpenFailed, dir.error().text()));
    BeneathFd current = std::move(dir.value());
    for (size_t i = 0; i < count; ++i) {
        std::string name(components[i]);
        // EEXIST counts as success, which covers both a directory from an earlier run and one that
        // another process made a moment ago. The existing name may still be something other than a
        // directory, so the open that follows decides whether it is usable. Directories made
        // before a later failure stay in place.
        if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
            return fail(write_error(Kind::ParentCreateFailed, os_error_text(errno)));
        }
        auto next = open_beneath_directory(current.get(), name);
        if (!next) return fail(write_error(Kind::ComponentRejected, next.error().text()));
        // The next name is resolved against the directory just opened, not against a path built
        // from the root, so what has been walked is not looked up again. With a count of 0 the
        // root handle itself is returned.
        current = std::move(next.value());
    }
    return current;
}

// Flush, target check and publication of a written temporary file.
Status<std::string> publish_temporary(int dir, BeneathFd file, const std::string& temporary,
                                      const std::string& target, bool overwrite) {
    // The content must reach the disk before the target name points at it. Published the other way
    // round, a crash could leave the final name on a file with missing data.
    if (::fsync(file.get()) != 0) return fail(write_error(Kind::SyncFailed, os_error_text(errno)));
    // From here on the file is handled by name only, so the descriptor is given up before
    // publication.
    file = BeneathFd();
    struct stat status {};
    // The entry itself is examined, not what it may link to, so a symbolic link at the target is
    // rejected as not regular. ENOENT is the normal case of a new file. An existing regular file
    // passes here even without overwrite; linkat below then refuses it.
    if (::fstatat(dir, target.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(status.st_mode)) return fail(write_error(Kind::TargetRejected, "target is not a regular file"));
    } else if (errno != ENOENT) {
        return fail(write_error(Kind::TargetMetadataFailed, os_error_text(errno)));
    }
    if (overwrite) {
        // Both names lie in the same directory, so the rename swaps the entry in one step and uses
        // up the temporary name, leaving nothing to remove.
        if (::renameat(dir, temporary.c_str(), dir, target.c_str()) != 0) {
            return fail(write_error(Kind::PublishFailed, os_error_text(errno)));
        }
        return Unit{};
    }
    // A hard link never replaces a name that exists, even one that
    // appeared after the check above.
    if (::linkat(dir, temporary.c_str(), dir, target.c_str(), 0) != 0) {
        return fail(write_error(Kind::PublishFailed, os_error_text(errno)));
    }
    // After the link the file has two names, and dropping the temporary one leaves the target. If
    // this fails the target is already published, although the caller gets an error; the caller
    // then tries the removal once more.
    if (::unlinkat(dir, temporary.c_str(), 0) != 0) {
        return fail(write_error(Kind::CleanupFailedAfterPublish, os_error_text(errno)));
    }
    return Unit{};
}

// Removes the temporary name after a failure; the first error stands
// unless the removal itself fails.
std::string clean_up_after(int dir, const std::string& temporary, std::string first_error) {
    // ENOENT means the name is already gone, which is the wanted state, so the first error is
    // passed on unchanged.
    if (::unlinkat(dir, temporary.c_str(), 0) == 0 || errno == ENOENT) return first_error;
    return write_error(Kind::CleanupFailed, os_error_text(errno) + "; original: " + first_error);
}

}  // namespace

// Runs in a fixed order: check the path, create the parents, create the temporary file, let the
// writer fill it, then publish. Parents that were created remain after a failure. The directory
// entry is not flushed here; a caller that needs the new name to survive a crash calls
// sync_directory_beneath afterwards.
Result<DigestReceipt, std::string> write_beneath_atomically(std::string_view root, std::string_view relative_path,
                                                            const BeneathContentWriter& writer, bool overwrite) {
    auto components = split_beneath_relative_path(relative_path);
    if (!components) return fail(write_error(Kind::InvalidRelativePath, components.error()));
    // The names go to the system calls as C strings, which end at the first NUL, so a name with
    // one inside would silently act on a shorter name.
    if (relative_path.find('\0') != std::string_view::npos) {
        return fail(write_error(Kind::InvalidRelativePath, "NUL is forbidden"));
    }
    // All but the last component are directories: for "a/b/c.txt" this opens or creates a and b,
    // and c.txt is left for publication. The subtraction relies on a successful split giving at
    // least one component.
    auto dir = open_directories_creating(root, *components, components->size() - 1);
    if (!dir) return fail(std::move(dir.error()));
    auto uuid = uuid_v4_string();
    if (!uuid) return fail(write_error(Kind::TemporaryCreateFailed, uuid.error()));
    std::string temporary = ".zorv-beneath-" + uuid.value() + ".tmp";
    // O_EXCL makes the call fail if the name exists, so the writer gets a file that this call
    // created. The mode 0666 is narrowed by the process umask. Failures up to this point return
    // directly, as there is no temporary name to remove yet.
    int fd = ::openat(dir->get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return fail(write_error(Kind::TemporaryCreateFailed, os_error_text(errno)));
    BeneathFd file(fd);
    auto receipt = writer(file.get());
    // The name can be removed while the descriptor is still open; the system frees the data once
    // the last descriptor is closed.
    if (!receipt) return fail(clean_up_after(dir->get(), temporary, std::move(receipt.error())));
    auto published =
        publish_temporary(dir->get(), std::move(file), temporary, std::string(components->back()), overwrite);
    if (!published) return fail(clean_up_after(dir->get(), temporary, std::move(published.error())));
    return std::move(receipt.value());
}

Status<std::string> write_file_atomic_beneath(std::string_view root, std::string_view relative_path,
                                              std::string_view payload, bool overwrite) {
    // Checked before the path is touched, so an oversized payload creates neither directories nor
    // a temporary file.
    if (payload.size() > kBeneathWritePayloadLimit) {
        return fail("Cannot write file '" + display_path(relative_path) + "': payload exceeds maximum write size (" +
                    std::to_string(payload.size()) + " bytes > " + std::to_string(kBeneathWritePayloadLimit) +
                    " bytes)");
    }
    // Captures the view, not the bytes. That holds because the writer runs before
    // write_beneath_atomically returns, while the caller's payload is still alive.
    auto writer = [payload](int fd) -> Result<DigestReceipt, std::string> {
        if (auto written = write_all(fd, std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size())); !written) {
            return fail(write_error(Kind::WriteFailed, io_error_text(written.error())));
        }
        // The receipt stays empty since this caller passes on only success or the error.
        return DigestReceipt{};
    };
    auto written = write_beneath_atomically(root, relative_path, writer, overwrite);
    if (!written) return fail(std::move(written.error()));
    return Unit{};
}

Result<DigestReceipt, std::string> copy_file_beneath(std::string_view source_root, std::string_view source_path,
                                                     std::string_view target_root, std::string_view target_path,
                                                     uint64_t max_bytes) {
    // This bound also keeps max_bytes + 1 in the copy loop from wrapping round to 0.
    if (max_bytes > kBeneathCopyLimit) return fail(std::string("copy_file_beneath max_bytes must be in 1..4294967296"));
    auto source = open_file_beneath(source_root, source_path, max_bytes);
    if (!source) return fail(std::move(source.error()));
    // The loop borrows the raw descriptor; source keeps ownership and must outlive the write call
    // below.
    int from = source->get();
    auto copy_loop = [from, max_bytes](int to) -> Result<DigestReceipt, std::string> {
        Sha256Stream hash;
        std::vector<char> buffer(kCopyChunk);
        uint64_t total = 0;
        while (true) {
            // Asks for up to one byte beyond the bound so that a source growing during the copy is
            // noticed. With max_bytes 10 the first read asks for 11: getting 11 is an error, while
            // after 10 the next read asks for 1 and expects the end. The size is never 0, since
            // total is at most max_bytes here, so a result of 0 means the end of the file.
            size_t want = static_cast<size_t>(std::min<uint64_t>(max_bytes + 1 - total, kCopyChunk));
            ssize_t n = ::read(from, buffer.data(), want);
            if (n < 0) return fail(beneath_error(kCopyLabel, Kind::ReadFailed, os_error_text(errno)));
            if (n == 0) break;
            total += static_cast<uint64_t>(n);
            // Tested before the write, so the chunk that crosses the bound never reaches the
            // temporary file.
            if (total > max_bytes) {
                return fail(beneath_error(kCopyLabel, Kind::SizeLimitExceeded, "source grew beyond its bound"));
            }
            if (auto written = write_all(to, std::span(reinterpret_cast<const uint8_t*>(buffer.data()), static_cast<size_t>(n))); !written) {
                return fail(beneath_error(kCopyLabel, Kind::WriteFailed, io_error_text(written.error())));
            }
            // Hashes the same buffer that was just written, so the digest and total describe the
            // copied bytes without a second read of either file.
            hash.update(buffer.data(), static_cast<size_t>(n));
        }
        return DigestReceipt{hash.hex_digest(), total};
    };
    return write_beneath_atomically(target_root, target_path, copy_loop, false);
}

Status<std::string> make_directories_beneath(std::string_view root, std::string_view relative_directory) {
    auto components = split_beneath_relative_path(relative_directory);
    if (!components) return fail(write_error(Kind::InvalidRelativePath, components.error()));
    if (relative_directory.find('\0') != std::string_view::npos) {
        return fail(write_error(Kind::InvalidRelativePath, "NUL is forbidden"));
    }
    // Here the last component is a directory too, so the full count is walked. Directories that
    // already exist are accepted, which makes a repeated call succeed.
    auto dir = open_directories_creating(root, *components, components->size());
    if (!dir) return fail(std::move(dir.error()));
    return Unit{};
}

Status<std::string> sync_directory_beneath(std::string_view root, std::string_view relative_directory) {
    auto dir = open_beneath_root(root);
    if (!dir) return fail(beneath_error(kSyncLabel, Kind::RootOpenFailed, dir.error().text()));
    BeneathFd current = std::move(dir.value());
    // The root is handled apart from the path rules: "." skips both the split and the descent.
    if (relative_directory != ".") {
        auto components = split_beneath_relative_path(relative_directory);
        if (!components) return fail(beneath_error(kSyncLabel, Kind::InvalidRelativePath, components.error()));
        auto synced = descend_beneath(std::move(current), *components);
        if (!synced) return fail(beneath_error(kSyncLabel, Kind::ComponentRejected, synced.error().error.text()));
        current = std::move(synced.value());
    }
    // Opens the directory again through its own handle, which gives fsync a readable descriptor
    // without walking the path a second time.
    int fd = ::openat(current.get(), ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(beneath_error(kSyncLabel, Kind::SyncHandleOpenFailed, os_error_text(errno)));
    BeneathFd readable(fd);
    // An interrupted flush is simply repeated. After another error it is unknown whether the
    // entries reached the disk, and the error kind says so.
    while (::fsync(readable.get()) != 0) {
        if (errno != EINTR) return fail(beneath_error(kSyncLabel, Kind::DurabilityUnconfirmed, os_error_text(errno)));
    }
    return Unit{};
}

}  // namespace zorv
