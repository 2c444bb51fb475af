// The installation sequence of the upgrade. Only the final rename touches
// the destination; a failure anywhere leaves it as it was, removes the
// staged file and the backup, and keeps only the lock file.
#include "upgrade/install.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "beneath/beneath_digest.hpp"
#include "builtins/random.hpp"
#include "files/stale_temporaries.hpp"
#include "upgrade/archive_verify.hpp"
#include "upgrade/installation_kind.hpp"
#include "upgrade/release_download.hpp"
#include "upgrade/version_probe.hpp"

namespace zorv {

namespace {

constexpr uint64_t kDestinationLimit = 268435456;
constexpr size_t kStageAttempts = 65536;

// Reads errno when called, so it has to be called before another library call can overwrite the
// value.
std::string errno_text() { return io_error_text(errno); }

// Removes a file on every path out of a step unless released.
class RemoveOnExit {
public:
    explicit RemoveOnExit(std::string path) : path_(std::move(path)) {}
    // Not copyable, since two owners of one path would both unlink it, and the release of one
    // would not stop the other.
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;
    ~RemoveOnExit() {
        // An empty path is the released state. The file is removed by name, so release() has to
        // come once that name must stay or has been renamed away.
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    void release() { path_.clear(); }

private:
    std::string path_;
};

// SHA-256 of the open file in 8 KiB reads, never past the limit plus one.
Result<std::string, std::string> digest_descriptor(int fd) {
    Sha256Stream digest;
    uint8_t buffer[8192];
    uint64_t total = 0;
    while (total <= kDestinationLimit) {
        // The last request shrinks so that at most one byte past the limit is read. After exactly
        // 268435456 bytes it asks for 1: getting none ends the loop with a valid file, getting one
        // brings the total over the limit and the digest is refused.
        size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, kDestinationLimit + 1 - total));
        ssize_t got = ::read(fd, buffer, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(errno_text());
        if (got == 0) break;
        digest.update(buffer, static_cast<size_t>(got));
        total += static_cast<uint64_t>(got);
    }
    if (total > kDestinationLimit) return fail(std::string("destination exceeds size limit"));
    return digest.hex_digest();
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The lock beside the destination, opened without following a link at its
// name and judged on the descriptor itself; held while the result lives.
Result<FileDescriptor, std::string> take_destination_lock(const std::string& directory) {
    std::string lock_path = (std::filesystem::path(directory) / ".zorv-upgrade.lock").string();
    // The file is created if absent and is not truncated. Close-on-exec keeps the lock from
    // passing to a program started during the upgrade, which could otherwise hold it after this
    // process ends.
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == ELOOP || errno == EISDIR || errno == ENXIO)) return fail(std::string("unsafe upgrade lock path"));
    if (fd < 0) return fail("cannot lock destination directory: " + errno_text());
    // Ownership is taken before the checks below, so their failure returns also close the
    // descriptor.
    FileDescriptor lock(fd);
    // Open succeeds on some things that are not regular files, such as a device, so the type is
    // read from the descriptor. The name could point elsewhere by the time it was looked up again.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return fail(std::string("unsafe upgrade lock path"));
    // A held lock makes the call fail at once instead of waiting. The lock belongs to the open
    // file, not to its name, so removing the file while it is held would let another process lock
    // a new file under the same name.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(std::string("another upgrade holds the destination lock"));
    return lock;
}

constexpr std::string_view kStagedPrefix = ".zorv-upgrade-";

// A new 0600 file ".zorv-upgrade-{pid}-XXXXXX" in the folder: the process
// id lets a later upgrade remove it when this one was killed.
Result<std::pair<std::string, FileDescriptor>, std::string> create_staged_file(const std::string& directory) {
    std::string prefix = std::string(kStagedPrefix) + process_name_tag();
    for (size_t attempt = 0; attempt < kStageAttempts; ++attempt) {
        std::string path = (std::filesystem::path(directory) / (prefix + random_temp_suffix())).string();
        // O_EXCL makes the open fail if the name exists, even as a link, so the written file is
        // one this call created. It stays closed to other users until write_staged sets its final
        // mode.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) return std::pair{path, FileDescriptor(fd)};
        // A taken name is worth another random suffix; other errors, such as a folder without
        // write permission, would repeat and end the search at once.
        if (errno != EEXIST) return fail("cannot stage beside destination: " + errno_text());
    }
    return fail(std::string("cannot stage beside destination: too many temporary files exist"));
}

// Written, synced, made 0755 and closed.
Status<std::string> write_staged(FileDescriptor file, const std::vector<uint8_t>& bytes) {
    if (auto written = write_all(file.get(), bytes); !written) return fail(io_error_text(written.error()));
    if (auto synced = sync_descriptor(file.get()); !synced) return fail(io_error_text(synced.error()));
    if (::fchmod(file.get(), 0755) != 0) return fail(errno_text());
    // Closed by hand so that an error reported at close is not lost; release() gives up ownership
    // first, which keeps the destructor from closing the same number again.
    if (::close(file.release()) != 0) return fail(errno_text());
    return Unit{};
}

// The whole destination into the backup.
Status<std::string> copy_into(int from, int to) {
    if (auto copied = copy_descriptor_content(from, to); !copied) return fail(io_error_text(copied.error()));
    return Unit{};
}

// Backup filled, given the old mode and synced, the destination checked
// once more; the staged file then takes the destination's name.
Status<std::string> backup_then_rename(int backup, const std::string& staged, const std::string& destination,
                                       const DestinationFingerprint& recorded) {
    int source = ::open(destination.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return fail(errno_text());
    FileDescriptor source_file(source);
    if (auto copied = copy_into(source, backup); !copied) return copied;
    source_file = FileDescriptor();
    // The mask keeps the permission bits together with setuid, setgid and sticky, and drops the
    // file type: a recorded mode of 0100755 gives 0755. An interrupted call is repeated.
    while (::fchmod(backup, recorded.link_status.st_mode & 07777) != 0) {
        if (errno != EINTR) return fail(errno_text());
    }
    if (auto synced = sync_descriptor(backup); !synced) return fail(io_error_text(synced.error()));
    // Comes after the copy, so a change to the destination made while the backup was being filled
    // is noticed before the rename. The backup is already synced by then, so the old content is on
    // disk before its name is given away.
    if (auto same = verify_destination_fingerprint(destination, recorded); !same) return same;
    // Both names lie in one folder, so the rename swaps the file in a single step and no moment
    // exists without a destination. A process still running the old executable keeps its old file.
    if (::rename(staged.c_str(), destination.c_str()) != 0) {
        return fail("replacement failed; prior runtime remains installed: " + errno_text());
    }
    return Unit{};
}

// Makes the new directory entries durable as well as the file contents. Its outcome is not
// reported, because the rename has already taken effect and the upgrade can no longer be undone by
// returning an error.
void sync_directory(const std::string& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)sync_descriptor(fd);
    ::close(fd);
}

// The process a staged file's name records; the lock file and older
// names record none.
std::optional<pid_t> staged_file_process(std::string_view name) {
    // The prefix ends in '-', so ".zorv-upgrade.lock" does not match it and the lock file is left
    // out of the cleaning.
    if (!name.starts_with(kStagedPrefix)) return std::nullopt;
    auto tagged = read_process_tag(name.substr(kStagedPrefix.size()));
    // What follows the process tag must be exactly six ASCII-style letters or digits, the form of
    // the random suffix. A name of another shape yields no process.
    if (!tagged || tagged->rest.size() != 6) return std::nullopt;
    for (char c : tagged->rest) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return tagged->pid;
}

}  // namespace

void remove_stale_staged_files(const std::string& directory) {
    // The callback decides which names in the folder belong to an upgrade and which process made
    // them.
    remove_stale_temporaries(directory, staged_file_process);
}

// Builds the record in steps: the entry at the name, the digest of its content, then a second
// descriptor that stays open in the result. While that descriptor is open the system cannot give
// the file's inode number to a new file, which is what makes the later inode comparison
// meaningful.
Result<DestinationFingerprint, std::string> fingerprint_destination(const std::string& path) {
    DestinationFingerprint print;
    // lstat does not follow a link at the name, so a symbolic link fails the regular file test
    // below instead of being judged by its target.
    if (::lstat(path.c_str(), &print.link_status) != 0) return fail(errno_text());
    if (!S_ISREG(print.link_status.st_mode) || static_cast<uint64_t>(print.link_status.st_size) > kDestinationLimit) {
        return fail(std::string("destination is not a regular bounded executable"));
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno_text());
    FileDescriptor reading(fd);
    auto digest = digest_descriptor(fd);
    if (!digest) return fail(std::move(digest).error());
    print.digest = std::move(digest).value();
    reading = FileDescriptor();
    int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) return fail(errno_text());
    print.handle = FileDescriptor(handle);
    // Device and inode are taken from the open descriptor as well, so that the verification can
    // compare the file that was opened and not just the entry seen by lstat.
    struct stat opened {};
    if (::fstat(handle, &opened) != 0) return fail(errno_text());
    print.handle_device = opened.st_dev;
    print.handle_inode = opened.st_ino;
    return print;
}

// Takes a whole new fingerprint, including the digest, and compares it with the recorded one. The
// recorded one must still be alive, as its handle pins the original file.
Status<std::string> verify_destination_fingerprint(const std::string& path, const DestinationFingerprint& recorded) {
    auto fresh = fingerprint_destination(path);
    if (!fresh) return fail(std::move(fresh).error());
    const struct stat& now = fresh->link_status;
    const struct stat& then = recorded.link_status;
    // Another device or inode means that a different file now has the name, even if its bytes are
    // equal; this gets its own message before the content is compared.
    if (now.st_dev != then.st_dev || now.st_ino != then.st_ino) {
        return fail(std::string("destination identity changed during upgrade"));
    }
    // A rewrite in place keeps the inode, so size, modification time and digest are compared too.
    // The digest catches new content of the same length whose time was set back.
    bool changed = fresh->handle_device != recorded.handle_device || fresh->handle_inode != recorded.handle_inode ||
                   now.st_size != then.st_size || !same_time(now.st_mtim, then.st_mtim) ||
                   fresh->digest != recorded.digest;
    if (changed) return fail(std::string("destination changed during upgrade"));
    return Unit{};
}

// Returns the backup's path so that the caller can tell where the old executable went. The backup
// is a new file beside the destination, not a rename of it, so the destination keeps its name
// throughout.
Result<std::string, std::string> replace_with_backup(const std::string& staged, const std::string& destination,
                                                     const DestinationFingerprint& recorded) {
    auto uuid = uuid_v4_string();
    if (!uuid) return fail(std::move(uuid).error());
    std::filesystem::path destination_path(destination);
    std::string backup_path = (destination_path.parent_path() / ("zorv-backup-" + *uuid)).string();
    int backup = ::open(backup_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (backup < 0) return fail(errno_text());
    FileDescriptor backup_file(backup);
    // Set up after the open has succeeded: had the name already existed, O_EXCL would have failed
    // and the other file must not be removed.
    RemoveOnExit cleanup(backup_path);
    if (auto replaced = backup_then_rename(backup, staged, destination, recorded); !replaced) {
        return fail(std::move(replaced).error());
    }
    // From here the backup is the kept copy of the old executable, so its removal is called off as
    // soon as the rename is done.
    cleanup.release();
    sync_directory(destination_path.parent_path().string());
    return backup_path;
}

Result<std::string, std::string> install_release(const HttpClient& client, const InstallPlan& plan,
                                                 const DestinationFingerprint& recorded) {
    std::filesystem::path destination(plan.destination);
    // A bare name such as "zorv" has no folder part in which to place the lock, the staged file
    // and the backup.
    if (!destination.has_parent_path()) return fail(std::string("destination has no parent"));
    std::string directory = destination.parent_path().string();
    // Held in this variable until the function returns, so the checks, the download and the
    // replacement all run under one lock.
    auto lock = take_destination_lock(directory);
    if (!lock) return fail(std::move(lock).error());
    // The fingerprint was recorded before the lock was taken. Comparing now finds an upgrade that
    // finished in between, before anything is downloaded.
    if (auto same = verify_destination_fingerprint(plan.destination, recorded); !same) return fail(same.error());
    std::cerr << "Downloading " << plan.archive.name << "; destination " << plan.destination << "\n" << std::flush;
    auto checksum = download_release_bytes(client, plan.checksum.url, kChecksumFileLimit);
    if (!checksum) return fail(std::move(checksum).error());
    auto archive = download_release_bytes(client, plan.archive.url, kReleaseArchiveLimit);
    if (!archive) return fail(std::move(archive).error());
    // Compared with the size in the release plan before hashing, which gives a clearer message
    // than a digest mismatch for an incomplete archive.
    if (archive->size() != plan.archive.size) {
        return fail(std::string("archive download size differs from release metadata"));
    }
    if (auto verified = verify_archive_checksum(*archive, *checksum, plan.archive.name); !verified) {
        return fail(verified.error());
    }
    // Comes after the checksum has matched, so the gzip and TAR readers do not work on an archive
    // that failed it. The result owns its bytes, so the archive buffer can be emptied next.
    auto executable = extract_release_executable(*archive);
    if (!executable) return fail(std::move(executable).error());
    archive->clear();
    archive->shrink_to_fit();
    auto staged = create_staged_file(directory);
    if (!staged) return fail(std::move(staged).error());
    std::string staged_path = staged->first;
    // Covers the failure returns from here on. It starts once the file exists, and the path was
    // copied out beforehand because the descriptor of the pair is moved away below.
    RemoveOnExit cleanup(staged_path);
    if (auto written = write_staged(std::move(staged->second), *executable); !written) return fail(written.error());
    executable->clear();
    executable->shrink_to_fit();
    // Runs the staged file, so it has to follow the write that makes it executable and closes it,
    // and come before the replacement.
    if (auto probed = probe_staged_version(staged_path, plan.target_version); !probed) return fail(probed.error());
    // The download and the probe may take a while, so the destination is compared again.
    // backup_then_rename repeats this once more right before the rename.
    if (auto same = verify_destination_fingerprint(plan.destination, recorded); !same) return fail(same.error());
    // The kind depends on files near the destination as well as on its path, so a package manager
    // may have taken the folder over in the meantime.
    auto kind = detect_installation_kind(plan.destination);
    if (!kind) return fail(std::move(kind).error());
    if (*kind != "standalone") return fail(std::string("installation ownership changed during upgrade"));
    auto backup = replace_with_backup(staged_path, plan.destination, recorded);
    if (!backup) return fail(std::move(backup).error());
    // The staged name was renamed to the destination and no longer exists, so there is nothing
    // left to remove under it.
    cleanup.release();
    return backup;
}

}  // namespace zorv
