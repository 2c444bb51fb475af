/*
 * Carries out host operations for scripts: each native checks its argument count, then its values,
 * and reports a refusal as an error value. A file lock is an open descriptor kept in a
 * process-wide table under a number; file_lock opens, checks and locks the file before record_lock
 * stores it, and file_unlock takes it out by that number. The other natives keep no state between
 * calls. Process replacement prepares all its strings before the exec call, and link replacement
 * builds the new link in a fresh directory beside the destination, then renames it into place.
 */
#include "interpreter/native_functions/platform.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "builtins/json.hpp"
#include "builtins/random.hpp"
#include "files/plain_io.hpp"
#include "process/env.hpp"
#include "support/result.hpp"

// The process environment as a null-terminated array of "NAME=value" strings, read by
// exec_environment.
extern char** environ;

namespace zorv {

namespace {

// Ten minutes; the error text in file_lock repeats this number and must change with it.
constexpr int64_t kMaxLockTimeoutMs = 600000;
constexpr size_t kMaxFileLocks = 64;
constexpr size_t kMaxArgvLength = 65536;
// Counts the argument texts without their terminating NULs. Exactly 8 MiB still passes.
constexpr size_t kMaxArgvBytes = 8388608;

// Locks outlive the values that name them, so the table is process-wide.
struct FileLockTable {
    // Guards the entries. An entry owns its descriptor, which stays open, and so keeps its lock,
    // until file_unlock removes it.
    std::mutex mutex;
    bool poisoned = false;
    std::map<uint64_t, int> entries;
};

FileLockTable& lock_table() {
    static FileLockTable* table = new FileLockTable();  // never destroyed: locks last to exit
    return *table;
}

// Starts at 1 and counts up, so an old handle is reported as unknown instead of releasing a newer
// lock.
std::atomic<uint64_t> g_next_lock_handle{1};

// The text of a Str argument; every other kind is refused the same way.
Result<std::string, std::string> expect_string_value(const Value& value) {
    if (!value.is(ValueTag::Str)) return fail(std::string("expected string"));
    return value.text();
}

// The operating system's text for the errno left by the failing call.
std::string io_error_to_string(int code) { return io_error_text(code); }

// Reads errno, so it has to run before another call, such as close, can overwrite it.
std::string last_os_error() { return io_error_to_string(errno); }

std::optional<Value> refused_count(std::string_view name, size_t expected, size_t got) {
    if (got == expected) return std::nullopt;
    return value_error(std::string(name) + " requires " + std::to_string(expected) + " arguments");
}

// Polls a non-blocking exclusive flock until it is granted or the time is up.
int wait_for_flock(int fd, int64_t timeout_ms) {
    auto start = std::chrono::steady_clock::now();
    auto limit = std::chrono::milliseconds(timeout_ms);
    while (true) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        int code = errno;
        if (code != EWOULDBLOCK) return code;
        // Checked after an attempt, so a timeout of 0 still tries once. With 25 ms the attempts
        // come at about 0, 10, 20 and 30 ms, and the last one returns EWOULDBLOCK. Other errors
        // end the wait at once.
        if (std::chrono::steady_clock::now() - start >= limit) return code;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Takes ownership of a descriptor that is already locked. On refusal it must close it, which also
// gives up the lock, since the caller gets no handle to release it with. The wait for the lock
// happens before this call, so the table's mutex is not held meanwhile.
Value record_lock(int fd) {
    FileLockTable& table = lock_table();
    std::lock_guard guard(table.mutex);
    if (table.poisoned) {
        close(fd);
        return value_error("lock table unavailable");
    }
    if (table.entries.size() >= kMaxFileLocks) {
        close(fd);
        return value_error("too many file locks");
    }
    uint64_t handle = g_next_lock_handle.fetch_add(1);
    table.entries.emplace(handle, fd);
    return Value::from_int(static_cast<int64_t>(handle));
}

Value file_lock(std::span<const Value> args) {
    if (auto refused = refused_count("file_lock", 2, args.size())) return std::move(*refused);
    const Value& timeout = args[1];
    if (!timeout.is(ValueTag::Int) || timeout.as_int() < 0 || timeout.as_int() > kMaxLockTimeoutMs) {
        return value_error("lock timeout must be 0..600000 ms");
    }
    auto path = expect_string_value(args[0]);
    if (!path) return value_error(std::move(path).error());
    if (path.value().find('\0') != std::string::npos) return value_error(io_error_to_string(kPathHasNul));
    // A missing file is created readable and writable by its owner alone. O_NOFOLLOW refuses a
    // symbolic link as the last path component, O_NONBLOCK keeps special files from stalling the
    // open, and O_CLOEXEC closes the descriptor when exec_process succeeds, so locks do not pass
    // to the new program.
    int fd = open(path.value().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return value_error(last_os_error());
    struct stat status {};
    // Examines the opened descriptor and not the path, so the checks concern the very file that
    // gets locked even if the path is changed meanwhile.
    if (fstat(fd, &status) != 0) {
        std::string message = last_os_error();
        close(fd);
        return value_error(std::move(message));
    }
    // The mask keeps the file type and the write bits of group and others, and 0x8000 is a regular
    // file. Mode 0644 passes while 0664 is refused, so reading by others is allowed.
    if ((status.st_mode & 0xF012) != 0x8000 || status.st_uid != geteuid()) {
        close(fd);
        return value_error("lock must be a private user-owned regular file");
    }
    if (int code = wait_for_flock(fd, timeout.as_int()); code != 0) {
        close(fd);
        return value_error("cannot acquire file lock: " + io_error_to_string(code));
    }
    return record_lock(fd);
}

Value file_unlock(std::span<const Value> args) {
    if (auto refused = refused_count("file_unlock", 1, args.size())) return std::move(*refused);
    if (!args[0].is(ValueTag::Int)) return value_error("expected lock handle");
    // The entry leaves the table under the mutex, and the system calls follow after it is
    // released. Of two threads unlocking the same handle, one gets the descriptor and the other an
    // unknown handle, so it is not closed twice.
    int fd = -1;
    {
        FileLockTable& table = lock_table();
        std::lock_guard guard(table.mutex);
        if (table.poisoned) return value_error("lock table unavailable");
        auto found = table.entries.find(static_cast<uint64_t>(args[0].as_int()));
        if (args[0].as_int() < 0 || found == table.entries.end()) return value_error("unknown lock handle");
        fd = found->second;
        table.entries.erase(found);
    }
    int unlocked = flock(fd, LOCK_UN);
    // Saved before close can change errno. The descriptor is closed even if unlocking failed, and
    // the handle is gone in both cases.
    int code = errno;
    close(fd);
    if (unlocked != 0) return value_error(io_error_to_string(code));
    return Value::from_bool(true);
}

// A symbolic link gives false whoever owns it, and ownership is compared with the effective user.
// A path that cannot be examined gives an error, not false.
Value path_owned(std::span<const Value> args) {
    if (auto refused = refused_count("path_owned", 1, args.size())) return std::move(*refused);
    auto path = expect_string_value(args[0]);
    if (!path) return value_error(std::move(path).error());
    auto status = status_of(path.value(), false);
    if (!status) return value_error(io_error_to_string(status.error()));
    const struct stat& info = status.value();
    return Value::from_bool(!S_ISLNK(info.st_mode) && info.st_uid == geteuid());
}

// The argv of exec_process as owned texts, after every limit is checked.
Result<std::vector<std::string>, std::string> exec_argv(const Value& value) {
    if (!value.is(ValueTag::Array)) return fail(std::string("exec_process expects argv array"));
    const auto& items = value.items();
    if (items.empty() || items.size() > kMaxArgvLength) return fail(std::string("invalid argv length"));
    std::vector<std::string> argv;
    size_t total = 0;
    for (const Value& item : items) {
        auto text = expect_string_value(item);
        if (!text) return fail(std::move(text).error());
        total += text.value().size();
        argv.push_back(std::move(text).value());
    }
    // Reading argv[0] relies on the empty array having been refused above. The program name must
    // not be empty, but later arguments may be.
    if (total > kMaxArgvBytes || argv[0].empty()) return fail(std::string("invalid argv size"));
    for (const std::string& arg : argv) {
        // A C string ends at its first NUL, so the new program would see a shortened argument.
        if (arg.find('\0') != std::string::npos) return fail(io_error_to_string(kPathHasNul));
    }
    return argv;
}

// The environment the new program starts with: the inherited one, then
// `env` set on top, then `env_deny` removed.
Result<std::vector<std::string>, std::string> exec_environment(const Value& options) {
    // The options go through JSON text and back, so a value that cannot be written as JSON is
    // refused here and the rest works on a separate tree.
    auto json = value_to_json_string(options);
    if (!json) return fail(std::move(json).error());
    auto parsed = parse_json_text(json.value());
    if (!parsed) return fail(std::move(parsed).error());
    const Value& tree = parsed.value();
    if (!tree.is(ValueTag::Dict)) return fail(std::string("exec_process expects options dictionary"));
    // Both options are collected first and applied after the loop, so their order in the
    // dictionary does not matter: a name in both env and env_deny ends up removed.
    std::map<std::string, std::string> set;
    std::vector<std::string> denied;
    for (const auto& entry : tree.dict()) {
        std::string_view key = entry.key->text;
        const Value& field = entry.value;
        if (key == "env") {
            if (!field.is(ValueTag::Dict)) return fail(std::string("env must be dictionary"));
            for (const auto& pair : field.dict()) {
                if (!pair.value.is(ValueTag::Str)) return fail(std::string("environment values must be strings"));
                if (auto refused = env_name_refusal(pair.key->text)) return fail(std::move(*refused));
                set[pair.key->text] = pair.value.text();
            }
        } else if (key == "env_deny") {
            if (!field.is(ValueTag::Array)) return fail(std::string("env_deny must be array"));
            for (const Value& name : field.items()) {
                if (!name.is(ValueTag::Str)) return fail(std::string("environment names must be strings"));
                denied.push_back(name.text());
            }
        } else {
            return fail(std::string("unknown exec_process option"));
        }
    }
    std::map<std::string, std::string> merged;
    for (char** item = environ; item && *item; ++item) {
        std::string_view pair(*item);
        // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c".
        // Entries without one are dropped, and for a repeated name emplace keeps the first value.
        size_t equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        merged.emplace(std::string(pair.substr(0, equals)), std::string(pair.substr(equals + 1)));
    }
    for (auto& [name, text] : set) merged[name] = text;
    for (const std::string& name : denied) merged.erase(name);
    std::vector<std::string> out;
    for (auto& [name, text] : merged) out.push_back(name + "=" + text);
    return out;
}

// The pointers borrow from the given strings, which must stay alive and unchanged until the exec
// call. The closing null is how exec finds the end of the array.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

Value exec_process(std::span<const Value> args) {
    if (auto refused = refused_count("exec_process", 2, args.size())) return std::move(*refused);
    auto argv = exec_argv(args[0]);
    if (!argv) return value_error(std::move(argv).error());
    auto environment = exec_environment(args[1]);
    if (!environment) return value_error(std::move(environment).error());
    std::vector<char*> c_argv = c_strings(argv.value());
    std::vector<char*> c_env = c_strings(environment.value());
    // Buffered output would be lost with the old image when stdout is a pipe.
    std::fflush(stdout);
    std::fflush(stderr);
    // Returns on failure alone. A program name without a slash is looked up in the PATH of the
    // current process, so a PATH given in env reaches the new program but does not steer this
    // search.
    execvpe(c_argv[0], c_argv.data(), c_env.data());
    return value_error("exec_process failed: " + last_os_error());
}

constexpr std::string_view kNameAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Six characters from the OS random source, so seeding scripts cannot
// predict the temporary name.
Result<std::string, std::string> random_suffix() {
    std::array<uint8_t, 6> bytes{};
    if (auto status = os_random_bytes(bytes); !status) return fail(std::move(status).error());
    std::string out;
    // The remainder picks one of 62 characters: byte 65 gives index 3, the letter D.
    for (uint8_t byte : bytes) out.push_back(kNameAlphabet[byte % kNameAlphabet.size()]);
    return out;
}

// The parent of link_path as a path to create the temporary directory in.
Result<std::string, std::string> link_parent(const std::string& link_path) {
    // Trailing slashes are dropped first, so "/a/b/" gives "/a". A bare "b" gives ".", "/b" gives
    // "/", and an empty path or one made of slashes alone is refused.
    std::string trimmed = link_path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (trimmed.empty() || trimmed == "/") return fail(std::string("symlink destination needs parent"));
    size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) return std::string(".");
    if (slash == 0) return std::string("/");
    return trimmed.substr(0, slash);
}

Result<std::string, std::string> make_temporary_directory(const std::string& parent) {
    while (true) {
        auto suffix = random_suffix();
        if (!suffix) return fail(std::move(suffix).error());
        std::string path = parent + "/.symlink-" + suffix.value();
        // mkdir fails if the name exists, so success means this call created the directory. A
        // taken name leads to a new suffix, and other errors end the loop. Mode 0700 keeps other
        // users from placing entries in it.
        if (mkdir(path.c_str(), 0700) == 0) return path;
        if (errno != EEXIST) return fail(last_os_error());
    }
}

Value symlink_atomic(std::span<const Value> args) {
    if (auto refused = refused_count("symlink_atomic", 2, args.size())) return std::move(*refused);
    auto target = expect_string_value(args[0]);
    if (!target) return value_error(std::move(target).error());
    auto link_path = expect_string_value(args[1]);
    if (!link_path) return value_error(std::move(link_path).error());
    for (const std::string* text : {&target.value(), &link_path.value()}) {
        if (text->find('\0') != std::string::npos) return value_error(io_error_to_string(kPathHasNul));
    }
    // A destination that cannot be examined, such as one that does not exist yet, passes on to the
    // later steps. An existing file or directory is refused, as rename would replace a plain file.
    if (auto status = status_of(link_path.value(), false); status && !S_ISLNK(status.value().st_mode)) {
        return value_error("refusing to replace non-symlink destination");
    }
    auto parent = link_parent(link_path.value());
    if (!parent) return value_error(std::move(parent).error());
    auto directory = make_temporary_directory(parent.value());
    if (!directory) return value_error(std::move(directory).error());
    std::string temporary = directory.value() + "/link";
    std::optional<std::string> failure;
    if (symlink(target.value().c_str(), temporary.c_str()) != 0) {
        failure = last_os_error();
    } else if (rename(temporary.c_str(), link_path.value().c_str()) != 0) {
        failure = last_os_error();
        // Without this the directory would not be empty and the rmdir below would fail. The
        // message is stored first because both calls may change errno.
        unlink(temporary.c_str());
    }
    rmdir(directory.value().c_str());
    if (failure) return value_error(std::move(*failure));
    return Value::from_bool(true);
}

}  // namespace

// Names must match exactly. The context goes unused, since these natives work from their
// arguments, the operating system and the lock table.
NativeOutcome call_platform_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    if (name == "file_lock") return file_lock(args);
    if (name == "file_unlock") return file_unlock(args);
    if (name == "path_owned") return path_owned(args);
    if (name == "exec_process") return exec_process(args);
    if (name == "symlink_atomic") return symlink_atomic(args);
    return native_not_handled();
}

}  // namespace zorv
