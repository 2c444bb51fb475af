/*
 * Locks, reads and replaces the small files that hold credentials, refusing a symbolic link as the
 * file itself. Reading judges type and mode on the open descriptor. Writing fills a private
 * staging file in the same folder and renames it over the target, so a reader sees either the old
 * content or the new. Writing takes no lock itself: a caller that reads, changes and writes back
 * must hold the result of lock_credential_file throughout.
 */
#include "agent_project/credentials/credential_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/plain_io.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

AgentError refused_link(std::string_view label) {
    return AgentError{"Refusing symlinked " + std::string(label) + ".", 2};
}

// Where the target's last component sits: "" for a bare name (the working
// directory), nothing for a path with no last component at all.
std::optional<std::string> parent_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // After trailing slashes are dropped, "/" names no file. Otherwise ".env.local" gives "", "/x"
    // gives "/" and "dir/x/" gives "dir".
    if (path.empty() || path == "/") return std::nullopt;
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::string();
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

// The name depends only on the process id, so two simultaneous writes from one process into one
// folder collide. For process 42 and parent "dir" it is "dir/.zorv-credential-42.tmp".
std::string staging_path_in(const std::string& parent) {
    std::string name = ".zorv-credential-" + std::to_string(::getpid()) + ".tmp";
    if (parent.empty()) return name;
    return parent == "/" ? parent + name : parent + "/" + name;
}

// The staging file, unlinked on destruction unless it was renamed away: a
// leftover would hold part of a secret and block the next write.
class StagingFile {
public:
    StagingFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    // A copy would close the same descriptor and unlink the same path a second time.
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;
    ~StagingFile() {
        close();
        if (!promoted_) ::unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Can be called again: once closed it returns 0, so the destructor may follow an explicit
    // close. EINTR counts as closed, because Linux has released the descriptor by then and a retry
    // could hit one opened since.
    int close() {
        if (fd_ < 0) return 0;
        int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 || errno == EINTR ? 0 : errno;
    }
    void mark_promoted() { promoted_ = true; }

private:
    std::string path_;
    int fd_;
    bool promoted_ = false;
};

// The target, judged without following a final link: a link (even a
// dangling one) is refused, so the rename never replaces one.
AgentStatus refuse_symlinked_target(const std::string& path) {
    // O_PATH together with O_NOFOLLOW opens the link itself instead of failing with ELOOP, so
    // fstat can recognise it.
    int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    // Usually the target does not exist yet, as on a first write; any other obstacle is left for
    // the rename to report.
    if (fd < 0) return Unit{};
    struct stat st {};
    int rc = ::fstat(fd, &st);
    ::close(fd);
    if (rc == 0 && S_ISLNK(st.st_mode)) return fail(refused_link("credential file"));
    return Unit{};
}

}  // namespace

AgentResult<FileDescriptor> lock_credential_file(const std::string& path) {
    // The system calls stop at the first NUL, so such a path would lock a different file from the
    // one named.
    if (path.find('\0') != std::string::npos) return fail(io_error_to_agent_error(kPathHasNul));
    auto parent = parent_of(path);
    if (!parent) return agent_fail("Credential path has no parent directory.", 2);
    if (!parent->empty()) {
        if (int error = make_directories(*parent); error != 0) return fail(io_error_to_agent_error(error));
    }
    // The lock sits on a separate file because write_credential_file replaces the target by
    // rename. A lock on the target itself would stay with the old file, and a later writer could
    // lock the new one at the same time.
    std::string lock_path = path + ".lock";
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ELOOP) return fail(refused_link("credential lock file"));
    if (fd < 0) return fail(io_error_to_agent_error(errno));
    // Owned before flock is tried, so a failure below closes the descriptor; closing it is also
    // what releases the lock.
    FileDescriptor lock(fd);
    // Waits without limit for another holder and retries when a signal interrupts the wait.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return fail(io_error_to_agent_error(errno));
    }
    return lock;
}

AgentResult<std::optional<std::string>> read_credential_file(const std::string& path, std::string_view label,
                                                             bool must_be_private) {
    if (!status_of(path, true)) return std::optional<std::string>();
    auto opened = open_plain(path, O_RDONLY | O_NOFOLLOW);
    if (!opened) {
        if (opened.error() == ELOOP) return fail(refused_link(label));
        // The file may vanish between the status check and the open; that counts as absent too.
        if (opened.error() == ENOENT) return std::optional<std::string>();
        return fail(io_error_to_agent_error(opened.error()));
    }
    FileDescriptor file(*opened);
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return fail(io_error_to_agent_error(errno));
    // The mask 077 covers the group and other bits: 0600 leaves 0 and passes, 0640 leaves 040 and
    // is refused.
    if (must_be_private && (st.st_mode & 077) != 0) {
        return agent_fail(path + " must be private (chmod 600) before Zorv will read it.", 1);
    }
    if (S_ISDIR(st.st_mode)) return fail(io_error_to_agent_error(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail(io_error_to_agent_error(EINVAL));
    // One byte beyond the limit is requested, so a file of exactly the limit passes and a larger
    // one shows up as EFBIG instead of being cut short.
    auto text = read_at_most(file.get(), kPlainFileLimit + 1);
    if (!text) return fail(io_error_to_agent_error(text.error()));
    if (text->size() > kPlainFileLimit) return fail(io_error_to_agent_error(EFBIG));
    if (!is_valid_utf8(*text)) return fail(io_error_to_agent_error(kInvalidUtf8));
    return std::optional<std::string>(std::move(*text));
}

AgentStatus write_credential_file(const std::string& path, std::string_view content) {
    auto parent = parent_of(path);
    if (!parent) return agent_fail("Credential path has no parent directory.", 2);
    if (path.find('\0') != std::string::npos) return fail(io_error_to_agent_error(kPathHasNul));
    if (!parent->empty()) {
        if (int error = make_directories(*parent); error != 0) return fail(io_error_to_agent_error(error));
    }
    std::string staging_path = staging_path_in(*parent);
    if (status_of(staging_path, true)) return agent_fail("Credential staging file already exists.", 5);
    // O_EXCL makes creation fail if the name appeared since the check above. No StagingFile exists
    // yet at that point, so a file made by someone else is not unlinked.
    int fd = ::open(staging_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(io_error_to_agent_error(errno));
    StagingFile staging(staging_path, fd);
    if (auto written = write_all(staging.fd(), text_bytes(content)); !written) {
        return fail(io_error_to_agent_error(written.error()));
    }
    // Synced before the rename, so that after a crash the target's name does not lead to content
    // that had not reached the disk.
    if (auto synced = sync_descriptor(staging.fd()); !synced) return fail(io_error_to_agent_error(synced.error()));
    // Closed explicitly because the destructor would discard the error.
    if (int error = staging.close(); error != 0) return fail(io_error_to_agent_error(error));
    if (auto refused = refuse_symlinked_target(path); !refused) return refused;
    if (::rename(staging.path().c_str(), path.c_str()) != 0) {
        return agent_fail("Could not promote credential file: " + io_error_text(errno), 5);
    }
    staging.mark_promoted();
    return Unit{};
}

}  // namespace zorv
