// Private files and private spools. Both create their temporary file beside
// the destination, exclusively and without following links, and fix its
// mode before any content reaches it; a failure or a dropped spool leaves
// no temporary file behind.
#include "interpreter/native_functions/io/private.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "builtins/random.hpp"
#include "lazy_libraries/crypto_library.hpp"
#include "interpreter/native_functions/io/shared.hpp"

namespace zorv {

namespace {

// Equals 448 in decimal, the number the error messages show.
constexpr uint64_t kMaxPrivateMode = 0700;
// Equals 1024 * 1024 * 1024 bytes, or 1 GiB.
constexpr uint64_t kMaxSpoolBytes = 1073741824;

std::string last_os_error() { return os_error_text(errno); }

std::string in_quotes(const std::string& text) { return "'" + text + "'"; }

// Formats without a leading zero, so 0600 shows as "600". A 32-bit value needs at most 11 octal
// digits plus the terminator, which fits the buffer.
std::string octal(uint32_t bits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%o", bits);
    return buffer;
}

// A mode argument as unsigned bits: a negative Int wraps far above the cap.
std::optional<uint32_t> private_mode_arg(const Value& value) {
    // For example, -1 becomes 18446744073709551615, so the single comparison below rejects both
    // ends of the range. The caller must have checked that the value is an Int.
    uint64_t bits = static_cast<uint64_t>(value.as_int());
    if (bits > kMaxPrivateMode) return std::nullopt;
    return static_cast<uint32_t>(bits);
}

// Closes the descriptor on every path out.
class Descriptor {
public:
    // A negative descriptor is accepted and means there is nothing to close, so the result of a
    // failed open can be stored and tested through get().
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now, reporting what close said.
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

// Repeats a call while it fails with EINTR and returns its last result, with errno intact for the
// caller. The callable must return a negative number on failure and must be fit to run again;
// close is deliberately kept out of it.
template <typename Call>
int retry_interrupted(Call call) {
    int rc;
    do {
        rc = call();
    } while (rc < 0 && errno == EINTR);
    return rc;
}

// The directory that holds the temporary file: the destination's parent,
// or the current directory for a bare name.
std::string temporary_directory(const std::string& destination) {
    // Staying in the destination's directory keeps both names on one file system, which rename and
    // linkat require. "out/key" gives "out" and "key" gives ".".
    std::string parent = std::filesystem::path(destination).parent_path().string();
    return parent.empty() ? std::string(".") : parent;
}

// A fresh name from the OS random source in `directory`.
Result<std::string, std::string> temporary_name(const std::string& directory, std::string_view prefix) {
    // The name is random but not reserved: a clash shows up when the file is created with O_EXCL.
    // The leading dot in the prefixes used here hides the file from plain listings.
    auto uuid = uuid_v4_string();
    if (!uuid) return fail(std::move(uuid).error());
    return (std::filesystem::path(directory) / (std::string(prefix) + uuid.value() + ".tmp")).string();
}

// Creates the temporary file: never an existing name, never through a link,
// and no more open at creation than the owner's read and write bits allow.
int create_temporary(const std::string& path, uint32_t mode) {
    return retry_interrupted([&] {
        // Mode 0700 is created as 0600 and gets its execute bit later from set_and_verify_mode.
        // Mode 0500 is created as 0400, yet this descriptor can still write, because permission
        // bits are checked at open and creation grants the requested access.
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0600);
    });
}

// Fixes the mode on the open file and reads it back; the failure text is
// "{error}" of the failing call or the mode-verification message.
struct ModeCheck {
    // Records which step failed, so that a caller can choose its wording. The spool code switches
    // on it; the private-file code uses the text alone.
    enum Stage { Set, Read, Compare } stage;
    std::string text;
};

// Returns nothing on success. The mode is set explicitly because the umask may have removed bits
// at creation, and fchmod is not subject to the umask. It is read back since a file system may
// accept the call without storing the bits; any difference counts as failure. The output argument
// is written once fstat has succeeded.
std::optional<ModeCheck> set_and_verify_mode(int fd, uint32_t mode, std::string_view what, uint32_t& actual) {
    if (retry_interrupted([&] { return ::fchmod(fd, mode); }) != 0) return ModeCheck{ModeCheck::Set, last_os_error()};
    struct stat status;
    if (::fstat(fd, &status) != 0) return ModeCheck{ModeCheck::Read, last_os_error()};
    actual = status.st_mode & 0777;
    if (actual != mode) {
        return ModeCheck{ModeCheck::Compare, std::string(what) + " mode verification failed: requested " +
                                                 octal(mode) + ", actual " + octal(actual)};
    }
    return std::nullopt;
}

// Returns the error text, or nothing once fsync has succeeded; the negated use in
// publish_private_spool relies on that.
std::optional<std::string> sync_file(int fd) {
    if (retry_interrupted([&] { return ::fsync(fd); }) != 0) return last_os_error();
    return std::nullopt;
}

// ---- io_write_private_file ------------------------------------------------

// The temp-file sequence; the caller unlinks the temporary file when this
// fails after creating it (`created`).
Result<uint32_t, std::string> write_private_file_via_temp(const std::string& temp, const std::string& destination,
                                                          const std::vector<uint8_t>& content, uint32_t mode,
                                                          bool& created) {
    // The order matters: mode before content, content flushed and closed before the rename. The
    // destination name therefore appears with the complete content and the checked mode.
    Descriptor file(create_temporary(temp, mode));
    if (file.get() < 0) return fail(last_os_error());
    // Set as soon as the file exists, so every later failure makes the caller remove it. A failed
    // creation leaves it false.
    created = true;
    uint32_t actual = 0;
    if (auto problem = set_and_verify_mode(file.get(), mode, "private file", actual)) return fail(problem->text);
    if (auto error = write_all_bytes(file.get(), content.data(), content.size())) return fail(*error);
    if (auto error = sync_file(file.get())) return fail(*error);
    // Closed explicitly because close can report a late write error, which the destructor would
    // swallow.
    if (!file.close()) return fail(last_os_error());
    if (::rename(temp.c_str(), destination.c_str()) != 0) return fail(last_os_error());
    // After the rename the temporary name no longer exists, so there is nothing left to remove.
    created = false;
    return actual;
}

// Validates the arguments, refuses an existing path, then writes through a temporary file. Text
// and bytes are both accepted as content. The result reports the mode read back from the file, as
// an integer: 0o600 comes out as 384.
NativeOutcome io_write_private_file(std::span<const Value> args) {
    if (args.size() != 3) return native_failure("io_write_private_file requires path, content, and POSIX mode");
    if (!args[0].is(ValueTag::Str) || !args[2].is(ValueTag::Int)) {
        return native_failure("io_write_private_file requires path (string), content (string or bytes), and mode (int)");
    }
    auto content = content_bytes_arg(args[1]);
    if (!content) return native_failure("io_write_private_file content must be a string or bytes");
    auto mode = private_mode_arg(args[2]);
    if (!mode) return native_failure("io_write_private_file mode must be between 0 and 448 (0o700)");
    const std::string& path = args[0].text();
    struct stat existing;
    // A successful stat means something is already there, whether file or directory, so the call
    // stops before a temporary file is made.
    if (::stat(path.c_str(), &existing) == 0) return native_failure("Refusing to overwrite private file " + in_quotes(path));
    std::string failure_prefix = "Cannot atomically write private file " + in_quotes(path) + ": ";
    auto temp = temporary_name(temporary_directory(path), ".zorv-private-");
    if (!temp) return native_failure(failure_prefix + temp.error());
    bool created = false;
    auto written = write_private_file_via_temp(temp.value(), path, *content, *mode, created);
    if (!written) {
        // Only a file this call created is removed: a colliding name belongs to someone else.
        if (created) ::unlink(temp.value().c_str());
        return native_failure(failure_prefix + written.error());
    }
    DictMap map;
    dict_insert(map, "mode", Value::from_int(written.value()));
    // Constant true is correct here: a mode that differed would already have made the helper fail.
    dict_insert(map, "verified", Value::from_bool(true));
    dict_insert(map, "path", value_string_from_owned(path));
    return Value::new_dict(std::move(map));
}

// ---- io_private_spool_open ------------------------------------------------

// Only a directory that nobody else may write into keeps the temporary
// name from being replaced or raced by another user.
std::optional<std::string> check_spool_directory(const std::string& directory) {
    struct stat status;
    if (::stat(directory.c_str(), &status) != 0) {
        return "Cannot inspect private spool directory " + in_quotes(directory) + ": " + last_os_error();
    }
    // The mask combines the file type bits (0xF000) with group and other write (0x12, octal 022),
    // and the result must be the directory type alone. A directory with mode 0755 gives 0x4000 and
    // passes; 0775 gives 0x4010 and is refused, and so is a regular file. The sticky bit is not
    // consulted, so a 1777 directory is refused too.
    if ((status.st_mode & 0xF012) != 0x4000) {
        return "Refusing unsafe private spool directory " + in_quotes(directory) +
               " (must be a directory without group/other write permission)";
    }
    return std::nullopt;
}

// Wraps the state in a record that becomes the script's handle. The record keeps its own copy of
// the destination, which remains after finish or abort has taken the state out.
Value new_spool_value(const std::string& destination, std::unique_ptr<PrivateSpoolState> state) {
    auto record = Ref<PrivateSpoolRecord>::make();
    record->destination = destination;
    record->state = std::move(state);
    return host_value(Ref<PrivateSpoolObject>(std::move(record)));
}

// Checks the arguments, the destination and its directory before creating anything, then builds
// the state step by step. The result is a handle with an open, empty temporary file whose mode is
// verified; the destination itself does not exist until io_private_spool_finish.
NativeOutcome io_private_spool_open(std::span<const Value> args) {
    if (args.size() != 3) return native_failure("io_private_spool_open requires path, maximum bytes, and POSIX mode");
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Int) || !args[2].is(ValueTag::Int)) {
        return native_failure("io_private_spool_open requires path (string), maximum bytes (int), and mode (int)");
    }
    int64_t max_bytes = args[1].as_int();
    // The lower bound is tested first on the signed value, so the cast in the second test sees
    // positive numbers.
    if (max_bytes < 1 || static_cast<uint64_t>(max_bytes) > kMaxSpoolBytes) {
        return native_failure("io_private_spool_open maximum bytes must be between 1 and 1073741824");
    }
    auto mode = private_mode_arg(args[2]);
    if (!mode) return native_failure("io_private_spool_open mode must be between 0 and 448 (0o700)");
    const std::string& path = args[0].text();
    struct stat existing;
    if (::stat(path.c_str(), &existing) == 0) {
        return native_failure("Refusing to overwrite private spool destination " + in_quotes(path));
    }
    std::string directory = temporary_directory(path);
    if (auto refused = check_spool_directory(directory)) return native_failure(std::move(*refused));

    auto state = std::make_unique<PrivateSpoolState>();
    state->destination = path;
    state->max_bytes = static_cast<uint64_t>(max_bytes);
    state->mode = *mode;
    auto temp = temporary_name(directory, ".zorv-private-spool-");
    if (!temp) return native_failure("Cannot create private spool " + in_quotes(path) + ": " + temp.error());
    int fd = create_temporary(temp.value(), *mode);
    if (fd < 0) return native_failure("Cannot create private spool " + in_quotes(path) + ": " + last_os_error());
    // From here the state owns the file: any failure below drops it, which
    // closes and unlinks it.
    state->fd = fd;
    // Stored after creation succeeded, not before: the destructor unlinks any non-empty path, and
    // a failed creation may have met a file that this call does not own.
    state->temporary_path = std::move(temp).value();
    uint32_t actual = 0;
    if (auto problem = set_and_verify_mode(fd, *mode, "private spool", actual)) {
        // Each stage returns, so control passes this switch only when the mode was right. The
        // comparison text is already a full sentence and gets no prefix.
        switch (problem->stage) {
            case ModeCheck::Set:
                return native_failure("Cannot set private spool permissions for " + in_quotes(path) + ": " + problem->text);
            case ModeCheck::Read:
                return native_failure("Cannot verify private spool " + in_quotes(path) + ": " + problem->text);
            case ModeCheck::Compare: return native_failure(std::move(problem->text));
        }
    }
    // A library that cannot be loaded fails here, not at the first write.
    if (auto library = crypto_library(); !library) {
        return native_failure("Cannot create private spool " + in_quotes(path) + ": " + library.error());
    }
    // Created after the library check above and fed by each write, so finish has the hash ready
    // without reading the file again.
    state->digest = std::make_unique<Sha256Stream>();
    return new_spool_value(path, std::move(state));
}

// ---- io_private_spool_write -----------------------------------------------

NativeOutcome remaining_record(const PrivateSpoolState& state) {
    DictMap map;
    dict_insert(map, "bytes_written", Value::from_int(static_cast<int64_t>(state.bytes_written)));
    // Cannot drop below zero, because a write is refused before the count could pass the maximum.
    // With a maximum of 100 and 30 written it gives 70.
    dict_insert(map, "remaining_bytes", Value::from_int(static_cast<int64_t>(state.max_bytes - state.bytes_written)));
    return Value::new_dict(std::move(map));
}

// Appends one piece of content to the temporary file and reports the running count and the room
// left. Empty content succeeds and leaves the count as it was.
NativeOutcome io_private_spool_write(std::span<const Value> args) {
    constexpr std::string_view native = "io_private_spool_write";
    if (args.size() != 2) return native_failure("io_private_spool_write requires spool and content");
    PrivateSpoolRecord* spool = private_spool_of(args[0]);
    if (!spool) return native_failure("io_private_spool_write requires a private spool handle and string or bytes");
    auto content = content_bytes_arg(args[1]);
    if (!content) return native_failure("io_private_spool_write content must be a string or bytes");
    return with_locked_spool(*spool, native, [&](std::unique_ptr<PrivateSpoolState>& state) -> NativeOutcome {
        // Tested inside the callback because finish or abort may have emptied the slot before this
        // call got its turn.
        if (!state) return native_failure("io_private_spool_write spool is closed");
        uint64_t total = state->bytes_written + content->size();
        // An unsigned sum that wraps comes out smaller than its first operand, which is what this
        // test detects; without it a wrapped total could pass the limit below.
        if (total < state->bytes_written) return native_failure("io_private_spool_write size overflow");
        // The limit is checked for the whole piece before any of it is written. With a maximum of
        // 10 and 8 written, a 3-byte piece fails with "11 > 10", and the spool stays usable at 8.
        if (total > state->max_bytes) {
            return native_failure("io_private_spool_write exceeds maximum bytes (" + std::to_string(total) + " > " +
                                  std::to_string(state->max_bytes) + ")");
        }
        if (state->fd < 0) return native_failure("io_private_spool_write spool is closed");
        if (auto error = write_all_bytes(state->fd, content->data(), content->size())) {
            return native_failure("Cannot write private spool " + in_quotes(state->destination) + ": " + *error);
        }
        // Digest and count advance only after the full write succeeded. If a write fails partway,
        // the file is longer than bytes_written, and the size check in publish_private_spool then
        // refuses to publish it.
        state->digest->update(content->data(), content->size());
        state->bytes_written = total;
        return remaining_record(*state);
    });
}

// ---- io_private_spool_finish ----------------------------------------------

struct Publication {
    uint32_t mode = 0;
    bool temporary_removed = false;
    bool directory_synced = false;
};

// The temporary path must still name the very file the spool holds open,
// so that what is published is exactly what was counted and hashed.
bool identifies_retained_file(const std::string& temp, const struct stat& held, std::string& error) {
    // lstat looks at the name itself, so a symbolic link put in its place is seen as a link and
    // rejected.
    struct stat named;
    if (::lstat(temp.c_str(), &named) != 0) {
        error = last_os_error();
        return false;
    }
    // An inode number is unique only within its device, so both are compared. A link count other
    // than 1 means another name for the file exists, or that its own name is gone.
    if (!S_ISREG(named.st_mode) || named.st_nlink != 1 || named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
        error = "private spool temporary path no longer identifies the retained file";
        return false;
    }
    return true;
}

// Checks the retained file, then links it to the destination, which fails
// when the destination exists: nothing is ever replaced.
Result<Publication, std::string> publish_private_spool(PrivateSpoolState& state) {
    if (state.fd < 0) return fail(std::string("private spool file is closed"));
    // Takes the descriptor out of the state, so it has one owner and the state's destructor does
    // not close it a second time.
    Descriptor file(std::exchange(state.fd, -1));
    if (auto error = sync_file(file.get())) return fail(*error);
    struct stat held;
    if (::fstat(file.get(), &held) != 0) return fail(last_os_error());
    Publication done;
    done.mode = held.st_mode & 0777;
    // The mode was verified at opening and is checked again here, since it could have been changed
    // while the spool was open.
    if (done.mode != state.mode) {
        return fail("private spool mode verification failed: requested " + octal(state.mode) + ", actual " +
                    octal(done.mode));
    }
    // Catches bytes added or cut by anyone else, and the remains of a write that failed partway.
    if (static_cast<uint64_t>(held.st_size) != state.bytes_written) {
        return fail(std::string("private spool size changed outside its handle"));
    }
    std::string error;
    // Done while the descriptor is still open: the file system cannot reuse the inode number for
    // another file until then.
    if (!identifies_retained_file(state.temporary_path, held, error)) return fail(std::move(error));
    if (!file.close()) return fail(last_os_error());
    // The directory is opened before linking, so a failure to open it is reported while nothing
    // has been published yet.
    Descriptor directory(
        retry_interrupted([&] { return ::open(temporary_directory(state.destination).c_str(), O_RDONLY | O_CLOEXEC); }));
    if (directory.get() < 0) return fail(last_os_error());
    if (::linkat(AT_FDCWD, state.temporary_path.c_str(), AT_FDCWD, state.destination.c_str(), 0) != 0) {
        return fail(last_os_error());
    }
    // For a moment the file has two names; this removes the temporary one. From the link onward,
    // problems are recorded in the flags instead of returned as errors, because the destination
    // already exists.
    done.temporary_removed = ::unlink(state.temporary_path.c_str()) == 0;
    // Flushing the directory makes the new name itself durable; the earlier flush covered the
    // file's content.
    done.directory_synced = !sync_file(directory.get());
    return done;
}

NativeOutcome publication_record(const PrivateSpoolState& state, const Publication& done) {
    DictMap map;
    dict_insert(map, "mode", Value::from_int(done.mode));
    dict_insert(map, "published", Value::from_bool(true));
    dict_insert(map, "temporary_removed", Value::from_bool(done.temporary_removed));
    dict_insert(map, "directory_synced", Value::from_bool(done.directory_synced));
    // Combines both cleanup steps. A script that sees false here still has a published file, and
    // the two keys above tell which step failed.
    dict_insert(map, "verified", Value::from_bool(done.temporary_removed && done.directory_synced));
    dict_insert(map, "path", value_string_from_owned(state.destination));
    dict_insert(map, "bytes_written", Value::from_int(static_cast<int64_t>(state.bytes_written)));
    dict_insert(map, "sha256", value_string_from_owned(state.digest->hex_digest()));
    return Value::new_dict(std::move(map));
}

// Publishes the spool and reports its size, mode and hash. It can be called once per spool: after
// a failed publication the state is gone as well, so a retry needs a new spool.
NativeOutcome io_private_spool_finish(std::span<const Value> args) {
    if (args.size() != 1) return native_failure("io_private_spool_finish requires one spool argument");
    PrivateSpoolRecord* spool = private_spool_of(args[0]);
    if (!spool) return native_failure("io_private_spool_finish requires a private spool handle");
    return with_locked_spool(*spool, "io_private_spool_finish", [&](std::unique_ptr<PrivateSpoolState>& slot) {
        // The spool is closed from here whatever happens; the taken state
        // is discarded on the way out, removing what publication left.
        std::unique_ptr<PrivateSpoolState> state = std::move(slot);
        if (!state) return native_failure("io_private_spool_finish spool is closed");
        auto published = publish_private_spool(*state);
        if (!published) {
            return native_failure("Cannot publish private spool " + in_quotes(state->destination) + ": " +
                                  published.error());
        }
        // The record is built while the state is alive, as the digest and counters live in it; the
        // state is destroyed when the callback returns.
        return publication_record(*state, published.value());
    });
}

// ---- io_private_spool_abort -----------------------------------------------

NativeOutcome io_private_spool_abort(std::span<const Value> args) {
    if (args.size() != 1) return native_failure("io_private_spool_abort requires one spool argument");
    PrivateSpoolRecord* spool = private_spool_of(args[0]);
    if (!spool) return native_failure("io_private_spool_abort requires a private spool handle");
    return with_locked_spool(*spool, "io_private_spool_abort", [&](std::unique_ptr<PrivateSpoolState>& slot) {
        // Taking ownership empties the slot for later calls, and leaving the callback runs the
        // state's destructor, which does the actual removal.
        std::unique_ptr<PrivateSpoolState> state = std::move(slot);
        return NativeOutcome(Value::from_bool(state != nullptr));
    });
}

}  // namespace

// Discarding a spool: close what is still open and remove the temporary
// name. After a publication the unlink finds nothing, or retries one that
// failed.
PrivateSpoolState::~PrivateSpoolState() {
    // The descriptor is -1 when publication has already taken it or creation did not get that far.
    if (fd >= 0) ::close(fd);
    // An empty path means no temporary file was created, so there is nothing to unlink.
    if (!temporary_path.empty()) ::unlink(temporary_path.c_str());
}

// Returns null for anything that is not a spool handle, which the natives turn into an argument
// error. The pointer is borrowed from the value and must not outlive it.
PrivateSpoolRecord* private_spool_of(const Value& value) {
    if (!value.is(ValueTag::PrivateSpool)) return nullptr;
    // The cast removes const because the natives change the record behind the value. The dynamic
    // cast yields null if the object is not a PrivateSpoolRecord.
    return dynamic_cast<PrivateSpoolRecord*>(const_cast<PrivateSpoolObject*>(&value.payload<PrivateSpoolObject>()));
}

NativeOutcome call_io_private_native(std::string_view name, std::span<const Value> args) {
    // A cheap filter: the shortest name below has 21 characters, so other short names skip the
    // comparisons. The exact matches that follow make the decision.
    if (name.size() < 17 || !name.starts_with("io_")) return native_not_handled();
    if (name == "io_write_private_file") return io_write_private_file(args);
    if (name == "io_private_spool_open") return io_private_spool_open(args);
    if (name == "io_private_spool_write") return io_private_spool_write(args);
    if (name == "io_private_spool_write_file_range") return io_private_spool_write_file_range(args);
    if (name == "io_private_spool_finish") return io_private_spool_finish(args);
    if (name == "io_private_spool_abort") return io_private_spool_abort(args);
    return native_not_handled();
}

}  // namespace zorv
