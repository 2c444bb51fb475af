/*
 * Puts complete files under their final names, so that a reader of the target never meets a
 * half-written one. AtomicFileWriter writes a hidden temporary, syncs it and then renames or links
 * it to the target; the calls go open, append as often as needed, then one commit, and a writer
 * dropped earlier removes its temporary. Temporaries lie in the target's own directory because
 * rename and link do not cross file systems. replace_file_keeping_mode takes the same route but
 * carries over the old mode, and publish_without_replacement moves an existing file to a name that
 * must still be free.
 */
#include "files/atomic_publish.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "builtins/random.hpp"
#include "files/plain_io.hpp"
#include "files/stale_temporaries.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// ---- lexical paths -------------------------------------------------------------

// Components as the platform reads a path: a leading "/" is one component,
// runs of "/" separate, "." counts only as the first piece of a relative
// path.
std::vector<std::string_view> path_components(std::string_view path) {
    // The pieces are views into the path, so the path must outlive them. "a//b/./c" gives a, b, c;
    // "/a" gives "/" and a; "./a" keeps its leading "." as a piece.
    std::vector<std::string_view> out;
    if (!path.empty() && path.front() == '/') out.emplace_back("/");
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        size_t begin = i;
        while (i < path.size() && path[i] != '/') ++i;
        std::string_view piece = path.substr(begin, i - begin);
        if (piece.empty()) continue;
        if (piece == "." && (begin != 0)) continue;
        out.push_back(piece);
    }
    return out;
}

// The components before the last, joined again; "" when there are none.
std::string parent_text(const std::vector<std::string_view>& parts) {
    std::string out;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        // No separator is added after the root, so "/a/b" has the parent "/a" and not "//a".
        if (!out.empty() && out != "/") out.push_back('/');
        out.append(parts[i]);
    }
    return out;
}

// A bare name such as "out.txt" has an empty parent text, which open would reject, so it becomes
// ".".
std::string parent_or_current(std::string_view path) {
    std::string parent = parent_text(path_components(path));
    return parent.empty() ? std::string(".") : parent;
}

bool is_plain_name(std::string_view part) { return part != "/" && part != "." && part != ".."; }

// ---- the atomic writer -------------------------------------------------------------

std::string cannot_write(std::string_view path, std::string_view rest) {
    return "Cannot write file '" + std::string(path) + "': " + std::string(rest);
}

constexpr std::string_view kAtomicMarker = ".zorv-atomic-";
constexpr std::string_view kAtomicSuffix = ".tmp";

// The temporary path beside the target, or the reason there is none.
Result<std::string, std::string> temporary_path_for(std::string_view path,
                                                    TemporaryName naming = TemporaryName::Random) {
    // For "dir/out.txt" the result is "dir/.out.txt.zorv-atomic-", an optional process tag, a UUID
    // and ".tmp". atomic_temporary_process reads this layout back, so the two must change
    // together.
    std::vector<std::string_view> parts = path_components(path);
    if (parts.empty() || !is_plain_name(parts.back()) || !is_valid_utf8(parts.back())) {
        return fail(cannot_write(path, "path must name a file"));
    }
    auto uuid = uuid_v4_string();
    if (!uuid) return fail(cannot_write(path, uuid.error()));
    std::string owner = naming == TemporaryName::RecordsProcess ? process_name_tag() : std::string();
    std::string name = "." + std::string(parts.back()) + std::string(kAtomicMarker) + owner + uuid.value() +
                       std::string(kAtomicSuffix);
    std::string parent = parent_text(parts);
    if (parent.empty()) return name;
    if (parent != "/") parent.push_back('/');
    return parent + name;
}

// Exclusive, never through a link, mode 0666 before the creation mask.
Result<int, int> create_temporary(const std::string& temporary) {
    // The system call would stop at the NUL and create a file under a shortened name. The error is
    // passed in the same int that otherwise carries errno.
    if (temporary.find('\0') != std::string::npos) return fail(kPathHasNul);
    int fd;
    do {
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(errno);
    return fd;
}

// Expects the temporary to be fully written, synced and closed. On failure it leaves the temporary
// to the caller.
Status<std::string> publish_temporary(std::string_view path, const std::string& temporary, bool overwrite) {
    std::string target(path);
    if (overwrite) {
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            return fail("Cannot atomically replace file '" + target + "': " + io_error_text(errno));
        }
        return Unit{};
    }
    // link fails when the target name exists, in one step with creating it, whereas rename would
    // silently replace the file. It leaves the file with two names, so the temporary one is
    // removed afterwards.
    if (::link(temporary.c_str(), target.c_str()) != 0) {
        return fail("Cannot atomically create file '" + target + "': " + io_error_text(errno) +
                    " (pass overwrite=true to replace it)");
    }
    if (::unlink(temporary.c_str()) != 0) {
        return fail("Cannot clean up temporary file for '" + target + "': " + io_error_text(errno));
    }
    return Unit{};
}

// ---- no-replace publication --------------------------------------------------------

// The directory is opened for the whole publication and closed on every way
// out.
Result<FileDescriptor, int> open_directory(const std::string& directory) {
    int fd;
    do {
        fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(errno);
    return FileDescriptor(fd);
}

// Syncing a directory makes the names added or removed in it durable, which syncing a file's
// content does not promise.
bool sync_directory(const std::string& directory) {
    auto opened = open_directory(directory);
    return opened && sync_descriptor(opened.value().get());
}

// Device and inode together identify a file whatever its name; the size is kept to notice a change
// of length during publication.
struct SourceFacts {
    dev_t device;
    ino_t inode;
    off_t size;
};

// Looks at the path itself without following a link. The single link matters later: after
// publication same_file again expects exactly one, the destination.
Result<SourceFacts, std::string> inspect_source(std::string_view source) {
    auto status = status_of(source, false);
    if (!status) return fail("cannot inspect source: " + io_error_text(status.error()));
    if (!S_ISREG(status->st_mode)) return fail(std::string("source must be a regular non-symlink file"));
    if (status->st_nlink != 1) return fail(std::string("source must have exactly one link before publication"));
    return SourceFacts{status->st_dev, status->st_ino, status->st_size};
}

// Runs before anything is linked, so a destination directory that cannot be opened is reported
// while the source is still untouched.
Result<FileDescriptor, std::string> open_destination_directory(const std::string& directory) {
    auto status = status_of(directory, false);
    if (!status) return fail("cannot inspect destination directory: " + io_error_text(status.error()));
    if (!S_ISDIR(status->st_mode)) return fail(std::string("destination parent must be a non-symlink directory"));
    auto opened = open_directory(directory);
    if (!opened) return fail("cannot open destination directory: " + io_error_text(opened.error()));
    return std::move(opened).value();
}

// True only when the destination is the inspected inode with the same size and no second name. If
// removing the source failed, the link count is 2 and the check comes out false.
bool same_file(std::string_view destination, const SourceFacts& source) {
    auto status = status_of(destination, false);
    return status && S_ISREG(status->st_mode) && status->st_size == source.size && status->st_ino == source.inode &&
           status->st_dev == source.device && status->st_nlink == 1;
}

// The 36 characters of a lowercase hyphenated UUID.
bool is_uuid_text(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // The hyphens split the text into groups of 8, 4, 4, 4 and 12 digits. Upper-case digits
        // are refused, and the version digit is not looked at.
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        char c = text[i];
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

// Gives the process recorded in a temporary's name, or nothing when any part of the layout does
// not fit.
std::optional<pid_t> atomic_temporary_process(std::string_view name) {
    // The last marker counts, since the target's own name may contain the same text. A position
    // below 2 would leave no target name between the leading dot and the marker.
    size_t marker = name.rfind(kAtomicMarker);
    if (name.size() < 2 || name[0] != '.' || marker == std::string_view::npos || marker < 2) return std::nullopt;
    if (!name.ends_with(kAtomicSuffix)) return std::nullopt;
    std::string_view tail = name.substr(marker + kAtomicMarker.size());
    // The tail is long enough for this: the marker ends in "-", which the suffix does not contain,
    // so the two cannot overlap.
    tail.remove_suffix(kAtomicSuffix.size());
    auto tagged = read_process_tag(tail);
    if (!tagged || !is_uuid_text(tagged->rest)) return std::nullopt;
    return tagged->pid;
}

// The target is not touched here; an existing one matters only at commit.
Result<AtomicFileWriter, std::string> AtomicFileWriter::open(std::string_view path, TemporaryName naming) {
    auto temporary = temporary_path_for(path, naming);
    if (!temporary) return fail(std::move(temporary).error());
    auto created = create_temporary(temporary.value());
    if (!created) {
        return fail(cannot_write(path, "unable to create temporary file '" + temporary.value() +
                                           "': " + io_error_text(created.error())));
    }
    AtomicFileWriter writer;
    writer.path_ = std::string(path);
    writer.temporary_ = std::move(temporary).value();
    writer.file_ = FileDescriptor(created.value());
    return writer;
}

// Emptying the other writer's temporary_ hands over the duty to remove the file. Otherwise the
// destructor of the moved-from writer would unlink the temporary still in use here.
AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::exchange(other.temporary_, std::string())),
      file_(std::move(other.file_)),
      written_(other.written_) {}

AtomicFileWriter::~AtomicFileWriter() { abandon(); }

// Nothing of a failed or abandoned write stays behind.
void AtomicFileWriter::abandon() {
    // Clearing temporary_ below makes a second call harmless, as when the destructor runs after a
    // failed commit.
    if (file_.get() < 0 && temporary_.empty()) return;
    file_ = FileDescriptor();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

// Writeback of each piece starts at once, so the flush at the end waits
// for little more than the last piece.
Status<std::string> AtomicFileWriter::append(std::span<const uint8_t> content) {
    if (auto written = write_all(file_.get(), content); !written) {
        return fail(cannot_write(path_, "failed writing temporary file: " + io_error_text(written.error())));
    }
    ::sync_file_range(file_.get(), static_cast<off_t>(written_), static_cast<off_t>(content.size()),
                      SYNC_FILE_RANGE_WRITE);
    // Serves as the offset of the next piece's writeback range, so it moves on only after the
    // whole piece was written.
    written_ += content.size();
    return Unit{};
}

// Ends the writer's work whether it succeeds or fails: the descriptor is closed and the temporary
// given up either way, so a failed commit cannot be retried on the same writer.
Status<std::string> AtomicFileWriter::commit(bool overwrite) {
    // The content must reach the disk before the name does; otherwise a crash could leave the
    // target name on an incomplete file.
    if (auto synced = sync_descriptor(file_.get()); !synced) {
        Status<std::string> failed =
            fail(cannot_write(path_, "failed syncing temporary file: " + io_error_text(synced.error())));
        abandon();
        return failed;
    }
    file_ = FileDescriptor();
    auto published = publish_temporary(path_, temporary_, overwrite);
    // The target is already in place when only the clean-up failed, and
    // that removal failed anyway.
    if (!published) {
        abandon();
        return published;
    }
    // The temporary name is gone by now, and forgetting it keeps the destructor from unlinking
    // whatever might later carry that name.
    temporary_.clear();
    return Unit{};
}

Status<std::string> write_file_atomically(std::string_view path, std::span<const uint8_t> content, bool overwrite,
                                          TemporaryName naming) {
    auto writer = AtomicFileWriter::open(path, naming);
    if (!writer) return fail(std::move(writer).error());
    // An early return is enough here, as the writer's destructor removes the temporary.
    if (auto appended = writer.value().append(content); !appended) return appended;
    return writer.value().commit(overwrite);
}

Status<std::string> replace_file_keeping_mode(std::string_view path, std::span<const uint8_t> content) {
    auto status = status_of(path, true);
    if (!status) return fail(io_error_text(status.error()));
    if (!S_ISREG(status.value().st_mode)) return fail(std::string("not a regular file"));
    std::string target(path);
    // Links are resolved first so that the rename replaces the file a link points to and not the
    // link itself. If that fails, the path is used as given. The buffer comes from malloc and is
    // freed here.
    if (char* resolved = ::realpath(target.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    auto temporary = temporary_path_for(target);
    if (!temporary) return fail(std::move(temporary).error());
    auto created = create_temporary(temporary.value());
    if (!created) return fail("unable to create a temporary file: " + io_error_text(created.error()));
    FileDescriptor file(created.value());
    Status<std::string> outcome = Unit{};
    // The creation mask has already cut the mode: under mask 022 the temporary starts as 0644, and
    // a target of 0755 needs its bits set explicitly. The chain stops at the first failing step,
    // so the rename is reached only with mode, content and sync done.
    if (::fchmod(file.get(), status.value().st_mode & 07777) != 0) {
        outcome = fail("unable to set the file mode: " + io_error_text(errno));
    } else if (auto written = write_all(file.get(), content); !written) {
        outcome = fail("failed writing temporary file: " + io_error_text(written.error()));
    } else if (auto synced = sync_descriptor(file.get()); !synced) {
        outcome = fail("failed syncing temporary file: " + io_error_text(synced.error()));
    } else if (::rename(temporary.value().c_str(), target.c_str()) != 0) {
        outcome = fail("unable to replace the file: " + io_error_text(errno));
    }
    // Each failure leaves the temporary in place, including a failed rename, so one removal covers
    // them all.
    if (!outcome) ::unlink(temporary.value().c_str());
    return outcome;
}

Result<PublicationRecord, std::string> publish_without_replacement(std::string_view source,
                                                                   std::string_view destination) {
    // Compares spelling only: "a//b" equals "a/b", but "./a" and "a" count as different. Such a
    // pair is still stopped below, because link refuses a name that exists.
    if (path_components(source) == path_components(destination)) {
        return fail(std::string("source and destination must differ"));
    }
    auto facts = inspect_source(source);
    if (!facts) return fail(std::move(facts).error());
    std::string destination_directory = parent_or_current(destination);
    auto directory = open_destination_directory(destination_directory);
    if (!directory) return fail(std::move(directory).error());
    // The source was checked for NUL by its status read, the destination's
    // directory part by the directory's.
    if (destination.find('\0') != std::string_view::npos) {
        return fail("atomic no-replace publication failed: " + io_error_text(kPathHasNul));
    }
    std::string from(source), to(destination);
    // This is the point of publication. Errors before it leave both names as they were; what goes
    // wrong after it is noted in the record and not returned as a failure.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return fail("atomic no-replace publication failed: " + io_error_text(errno));
    }
    PublicationRecord record;
    record.source_removed = ::unlink(from.c_str()) == 0;
    // Synced after both the link and the unlink, so when source and destination share a directory
    // this one sync covers both changes and its result is reused below.
    record.destination_directory_synced = static_cast<bool>(sync_descriptor(directory->get()));
    std::string source_directory = parent_or_current(source);
    if (path_components(source_directory) == path_components(destination_directory)) {
        record.source_directory_synced = record.destination_directory_synced;
    } else {
        record.source_directory_synced = sync_directory(source_directory);
    }
    // Checked last, since it expects the source name to be gone already.
    record.identity_verified = same_file(destination, facts.value());
    // The size seen at inspection, before the link was made.
    record.bytes = facts->size < 0 ? 0 : static_cast<int64_t>(facts->size);
    return record;
}

}  // namespace zorv
