/*
 * Reads and updates a map of strings held in one JSON file, with no copy kept in memory between
 * calls. A lookup finds the path, loads the file and searches it without taking a lock, which
 * works because writers swap in a finished file instead of editing the old one. An update resolves
 * a symbolic link, prepares the folder and takes the lock, and only then loads, changes and
 * replaces the store. Loading under the lock is what keeps two writers from losing each other's
 * change. Failures travel back as text, with system errors worded by one helper.
 */
#include "builtins/kv.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "builtins/env.hpp"
#include "builtins/json_strings.hpp"
#include "builtins/random.hpp"
#include "builtins/json_escape.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

namespace fs = std::filesystem;

std::string os_error(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

// Returns a view into the argument, so the text must outlive the result; blank input gives an
// empty view.
std::string_view trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    size_t start = text.find_first_not_of(kSpace);
    if (start == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(kSpace);
    return text.substr(start, end - start + 1);
}

// Closes a descriptor when the holder goes.
struct FileDescriptor {
    // A value of -1 means there is nothing to close; replace_file sets it after closing the
    // descriptor itself.
    int fd = -1;
    explicit FileDescriptor(int f) : fd(f) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

Result<std::string, std::string> read_whole_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(os_error(errno));
    FileDescriptor file(fd);
    std::string text;
    std::array<char, 65536> chunk{};
    while (true) {
        ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0) {
            // A signal may interrupt the read before any data arrives; that is not a failure, so
            // the read is tried again.
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        if (got == 0) break;
        text.append(chunk.data(), static_cast<size_t>(got));
    }
    // Checked on the whole text, because a chunk may end in the middle of a multi-byte character.
    if (!is_valid_utf8(text)) return fail(std::string("stream did not contain valid UTF-8"));
    return text;
}

// Where the bytes go: a symbolic link is written through to its target.
std::string write_target(const std::string& path) {
    struct stat link_info {};
    // Renaming over a link would replace the link itself and leave its target unchanged, so the
    // real file has to be found first.
    if (::lstat(path.c_str(), &link_info) != 0 || !S_ISLNK(link_info.st_mode)) return path;
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    return error ? path : resolved.string();
}

std::string parent_of(const std::string& path) {
    fs::path parent = fs::path(path).parent_path();
    // A bare file name has an empty parent, which could not be opened for locking; "." names the
    // same folder.
    return parent.empty() ? std::string(".") : parent.string();
}

// Holds the exclusive advisory lock on the store's folder, which every
// zorv writer of a store in that folder takes; threads of this process are
// serialised as well when the folder cannot be opened.
class StoreWriteLock {
public:
    explicit StoreWriteLock(const std::string& folder) : process_guard_(process_mutex()) {
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        // Blocks until another holder lets go; a wait broken by a signal starts again.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        fd_ = fd;
    }
    StoreWriteLock(const StoreWriteLock&) = delete;
    StoreWriteLock& operator=(const StoreWriteLock&) = delete;
    ~StoreWriteLock() {
        // The mutex guard is a member, so it is released after this body: the folder lock goes
        // first, then the next thread of the process may enter.
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }

private:
    static std::mutex& process_mutex() {
        // One mutex serves the whole process, so writers to stores in different folders also wait
        // for each other.
        static std::mutex mutex;
        return mutex;
    }
    std::lock_guard<std::mutex> process_guard_;
    int fd_ = -1;
};

Status<std::string> write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        // A write may accept only part of the bytes. If 4 of 10 are taken, the next round offers
        // the remaining 6 from offset 4.
        done += static_cast<size_t>(wrote);
    }
    return Unit{};
}

// A hidden, unguessable name beside the target.
Result<std::string, std::string> temporary_name(const std::string& target) {
    auto uuid = uuid_v4_string();
    if (!uuid) return fail(std::move(uuid).error());
    fs::path path(target);
    std::string name = "." + path.filename().string() + ".zorv-atomic-" + *uuid + ".tmp";
    // The name stays in the target's folder because a rename cannot cross file systems.
    // "/data/kv.json" gives "/data/.kv.json.zorv-atomic-", then the UUID and ".tmp".
    return (path.parent_path() / name).string();
}

// Writes the bytes to a new file beside the target, flushes them and
// renames it over the target, keeping an existing target's permission bits.
Status<std::string> replace_file(const std::string& target, std::string_view bytes) {
    auto temporary = temporary_name(target);
    if (!temporary) return fail(std::move(temporary).error());
    struct stat existing {};
    bool has_existing = ::stat(target.c_str(), &existing) == 0;
    // O_EXCL makes the open fail if the name already exists instead of writing into that file. The
    // mode given here, reduced by the umask, is what a brand-new store keeps.
    int fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail(os_error(errno));
    Status<std::string> status = Unit{};
    {
        FileDescriptor file(fd);
        // The umask trims the mode passed to open but not the one passed to fchmod, so the old
        // bits are set explicitly.
        if (has_existing && ::fchmod(fd, existing.st_mode & 07777) != 0) status = fail(os_error(errno));
        if (status) status = write_all(fd, bytes);
        // The data must be flushed before the rename; otherwise a crash could leave the store's
        // name on a file whose contents never reached the disk.
        if (status && ::fsync(fd) != 0) status = fail(os_error(errno));
        // Closed by hand because the destructor cannot report an error. Resetting the holder's
        // descriptor afterwards prevents a second close, which might hit a number already reused
        // by another thread.
        int closed = ::close(fd);
        file.fd = -1;
        if (status && closed != 0) status = fail(os_error(errno));
    }
    if (status && ::rename(temporary->c_str(), target.c_str()) != 0) status = fail(os_error(errno));
    // Whichever step failed, the temporary file is removed. The error text was built earlier, so
    // unlink cannot change it through errno.
    if (!status) ::unlink(temporary->c_str());
    return status;
}

}  // namespace

Result<std::string, std::string> kv_store_path() {
    if (auto configured = env_text("ZORV_KV_PATH")) {
        std::string_view trimmed = trim(*configured);
        // A variable that is set but blank counts as unset and falls through to the default path.
        if (!trimmed.empty()) return std::string(trimmed);
    }
    std::error_code error;
    fs::path cwd = fs::current_path(error);
    if (error) {
        return fail("Failed to determine current directory for kv store: " + error.message() + " (os error " +
                    std::to_string(error.value()) + ")");
    }
    return (cwd / ".zorv_kv.json").string();
}

Result<KvStore, std::string> kv_store_load(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return KvStore{};
    auto text = read_whole_file(path);
    if (!text) return fail("Failed to read kv store '" + path + "': " + text.error());
    if (trim(*text).empty()) return KvStore{};
    auto members = parse_json_string_object(*text);
    if (!members) return fail("Failed to parse kv store '" + path + "': " + members.error());
    KvStore store;
    // Later members overwrite earlier ones, so {"a":"1","a":"2"} loads as "2".
    for (auto& [key, value] : *members) store.insert_or_assign(std::move(key), std::move(value));
    return store;
}

Result<std::optional<std::string>, std::string> kv_store_get(std::string_view key) {
    auto path = kv_store_path();
    if (!path) return fail(std::move(path).error());
    auto store = kv_store_load(*path);
    if (!store) return fail(std::move(store).error());
    auto found = store->find(std::string(key));
    // An absent key is a success holding an empty optional, which callers can tell apart both from
    // a failure and from a stored empty string.
    if (found == store->end()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(found->second));
}

std::string kv_store_text(const KvStore& store) {
    if (store.empty()) return "{}";
    std::string text = "{";
    bool first = true;
    // The map iterates in key order, so the same members give the same text whatever order they
    // were set in.
    for (const auto& [key, value] : store) {
        text += first ? "\n  " : ",\n  ";
        first = false;
        append_json_string(text, key);
        text += ": ";
        append_json_string(text, value);
    }
    text += "\n}";
    return text;
}

Status<std::string> kv_store_set(std::string_view key, std::string_view value) {
    auto path = kv_store_path();
    if (!path) return fail(std::move(path).error());
    std::string target = write_target(*path);
    std::string folder = parent_of(target);
    // The folder must exist before the lock is taken, because the lock opens it. A bare file name
    // lives in the working directory and needs nothing created.
    if (fs::path(target).has_parent_path()) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) {
            return fail("Failed to prepare kv store directory '" + folder + "': " + error.message() +
                        " (os error " + std::to_string(error.value()) + ")");
        }
    }
    StoreWriteLock lock(folder);
    // This load has to come after the lock: a store read earlier could miss another writer's
    // change, and the replacement below would erase it.
    auto store = kv_store_load(*path);
    if (!store) return fail(std::move(store).error());
    store->insert_or_assign(std::string(key), std::string(value));
    if (auto written = replace_file(target, kv_store_text(*store)); !written) {
        return fail("Failed to write kv store '" + *path + "': " + written.error());
    }
    return Unit{};
}

}  // namespace zorv
