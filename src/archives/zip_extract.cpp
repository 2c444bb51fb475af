// Whole-archive extraction with confinement and bounded work.
#include "archives/zip_extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "builtins/paths.hpp"
#include "builtins/random.hpp"
#include "files/confined_path.hpp"
#include "files/plain_io.hpp"

namespace zorv {

namespace {

// Unpacks an archive entry by entry, stopping at the first failure; files extracted before it stay
// on disk. Each entry is first checked from its directory record alone, with a running total of
// declared sizes shared across the loop, and is then made as a directory or written as a file.
// File data goes from the entry stream into a temporary file beside the target, gets its final
// mode and is renamed into place. Confinement is tested against the resolved output root both
// before directories are created and after, since the file system decides where a path really
// leads.
constexpr std::string_view kProbePrefix = ".zorv-unzip-mode-";
constexpr std::string_view kStagingPrefix = ".zorv-unzip-";
constexpr size_t kCopyBuffer = 8192;
// Fresh random names tried before the creation of a temporary file gives up.
constexpr int kNameAttempts = 64;

std::string quoted(std::string_view path) { return "'" + display_path(path) + "'"; }

std::string unsafe_escape(std::string_view name) {
    return "Unsafe archive entry '" + std::string(name) + "': extraction path escapes output directory";
}

// The lexical parent; nothing for a path without one.
std::optional<std::string> parent_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // An empty result means the current directory, while no result ends an upward walk: "a/b"
    // gives "a", "a" gives "", "/a" gives "/", and "/" or "" gives nothing.
    if (path.empty() || path == "/") return std::nullopt;
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::string();
    if (slash == 0) return std::string("/");
    std::string_view parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    return std::string(parent);
}

// Follows links, so a link to a directory counts as one. Where such a link leads is for the
// confinement checks to decide.
bool is_directory(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// mkdir -p with mode 0o777 before the umask; an existing directory is fine.
Status<int> create_dir_all(const std::string& path) {
    if (path.empty()) return Unit{};
    if (::mkdir(path.c_str(), 0777) == 0) return Unit{};
    int error = errno;
    // ENOENT means a parent is missing and is handled below. With another error the path may
    // simply exist already, which is fine if it is a directory.
    if (error != ENOENT) {
        if (is_directory(path)) return Unit{};
        return fail(error);
    }
    // For "a/b/c" with just "a" present, the first mkdir fails, the call for "a/b" creates that
    // level, and the mkdir below then creates "c".
    if (auto parent = parent_of(path)) {
        if (auto made = create_dir_all(*parent); !made) return made;
    }
    // Another process may create the directory between the two attempts, so an existing one is
    // accepted here too.
    if (::mkdir(path.c_str(), 0777) == 0 || is_directory(path)) return Unit{};
    return fail(errno);
}

// The resolved path must lie beneath the root.
Status<std::string> ensure_extraction_path_beneath_root(const std::string& path, const std::string& root,
                                                        std::string_view name) {
    auto resolved = resolve_existing_path(path, "extraction path");
    if (!resolved) {
        return fail("Failed to resolve extraction path for '" + std::string(name) + "': " + resolved.error());
    }
    if (!path_is_beneath(*resolved, root)) return fail(unsafe_escape(name));
    return Unit{};
}

// The first existing path from `path` upward (a link counts) must resolve
// beneath the root.
Status<std::string> ensure_nearest_existing_ancestor_beneath_root(const std::string& path, const std::string& root,
                                                                  std::string_view name) {
    // Works for paths that do not exist yet: for /out/a/b/c with /out/a as the deepest existing
    // part, /out/a is what gets resolved and compared with the root.
    std::optional<std::string> current = path;
    while (current) {
        struct stat status;
        // lstat finds a dangling link, which stat would report as missing and the walk would then
        // skip.
        if (::lstat(current->c_str(), &status) == 0) return ensure_extraction_path_beneath_root(*current, root, name);
        if (errno != ENOENT) {
            return fail("Failed to resolve extraction path for '" + std::string(name) + "': " + os_error_text(errno));
        }
        current = parent_of(*current);
    }
    return fail("Failed to resolve extraction path for '" + std::string(name) + "': no existing ancestor");
}

// Refuses a link at the final path wherever it points, even beneath the root. A failing lstat
// passes, as the target normally does not exist yet; extract_file meets other errors again in
// output_mode.
Status<std::string> ensure_not_symlink_target(const std::string& target, std::string_view name) {
    struct stat status;
    if (::lstat(target.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        return fail("Unsafe archive entry '" + std::string(name) + "': symbolic link target path " + quoted(target) +
                    " is not allowed");
    }
    return Unit{};
}

// Six characters of A-Z, a-z and 0-9 from the operating system's source.
Result<std::string, std::string> random_name_suffix() {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    while (out.size() < 6) {
        std::array<uint8_t, 16> bytes;
        if (auto drawn = os_random_bytes(bytes); !drawn) return fail(drawn.error());
        // Each draw gives 16 bytes, of which those from 248 up are dropped, so a second draw is
        // rarely needed. Byte 200, for example, gives 200 % 62 = 14, the letter O.
        for (uint8_t b : bytes) {
            // 248 = 4 * 62: the bytes above it would bias the choice.
            if (b < 248 && out.size() < 6) out.push_back(kAlphabet[b % kAlphabet.size()]);
        }
    }
    return out;
}

// A new file created exclusively, never through a link, in `directory`.
struct TemporaryFile {
    int fd = -1;
    std::string path;
};

// The mode is subject to the umask. An empty directory puts the file in the current one.
Result<TemporaryFile, std::string> create_temporary(const std::string& directory, std::string_view prefix,
                                                    mode_t mode) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        auto suffix = random_name_suffix();
        if (!suffix) return fail(suffix.error());
        std::string path = directory.empty() ? std::string() : directory + (directory.back() == '/' ? "" : "/");
        path += std::string(prefix) + *suffix;
        // O_EXCL makes open fail if the name exists in any form, so the file is new and nothing is
        // overwritten.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return TemporaryFile{fd, std::move(path)};
        // A taken name is worth another try; other errors, such as a missing directory or no
        // permission, would come back with each name.
        if (errno != EEXIST) return fail(os_error_text(errno));
    }
    return fail(os_error_text(EEXIST));
}

// 0o666 as the umask lets it through, read from a probe file.
Result<mode_t, std::string> probe_default_file_mode(const std::string& directory) {
    auto probe = create_temporary(directory, kProbePrefix, 0666);
    if (!probe) return fail("Failed to create extraction mode probe: " + probe.error());
    struct stat status;
    bool inspected = ::fstat(probe->fd, &status) == 0;
    // Saved at once because the unlink and close below may overwrite errno.
    int error = errno;
    ::unlink(probe->path.c_str());
    ::close(probe->fd);
    if (!inspected) return fail("Failed to inspect extraction mode probe: " + os_error_text(error));
    return status.st_mode & 07777;
}

// The staging file is removed unless it was published.
class StagingFile {
public:
    explicit StagingFile(TemporaryFile file) : file_(std::move(file)) {}
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;
    ~StagingFile() {
        if (!published_) ::unlink(file_.path.c_str());
        if (file_.fd >= 0) ::close(file_.fd);
    }
    int fd() const { return file_.fd; }
    const std::string& path() const { return file_.path; }
    // Call after a successful rename and not before, or a failed rename would leave the temporary
    // file behind.
    void mark_published() { published_ = true; }

private:
    TemporaryFile file_;
    bool published_ = false;
};


// At most declared + 1 bytes through one buffer; the count copied.
Result<uint64_t, std::string> copy_entry(ZipEntryStream& stream, int fd, const ZipEntryInfo& info) {
    std::array<uint8_t, kCopyBuffer> buffer;
    // The extra byte asks the stream for one read past the declared size, and that read is where
    // it looks for surplus data and compares the CRC. For 10000 declared bytes the requests could
    // be 8192, 1808 and then 1, the last answering 0. Stopping at exactly 10000 would skip both
    // checks.
    uint64_t limit = info.declared_size + 1;
    uint64_t copied = 0;
    while (copied < limit) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), limit - copied));
        auto got = stream.read(buffer.data(), want);
        if (!got) {
            // The stream's own text lacks the entry name and size, so this fault gets a fuller
            // message.
            if (stream.last_fault() == EntryReadFault::LargerThanDeclared) {
                return fail("Archive entry '" + info.name + "' decoded size does not match declared size (more than " +
                            std::to_string(info.declared_size) + " bytes)");
            }
            return fail("Failed to extract file '" + info.name + "': " + got.error());
        }
        // The data may end before the declared size; extract_file compares the returned count.
        if (*got == 0) break;
        if (auto written = write_all(fd, std::span(buffer.data(), *got)); !written) {
            return fail("Failed to extract file '" + info.name + "': " + io_error_text(written.error()));
        }
        copied += *got;
    }
    return copied;
}

// The mode a published file gets: the existing target's permission bits,
// or what a new file would get here.
Result<mode_t, std::string> output_mode(const std::string& target, const std::string& parent) {
    struct stat status;
    // Follows links, but extract_file has already refused a target that is one. A directory at the
    // target passes here and makes the later rename fail.
    if (::stat(target.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            return fail("Failed to inspect output file " + quoted(target) + ": " + os_error_text(errno));
        }
        return probe_default_file_mode(parent);
    }
    // Set-id and sticky bits of whatever was there are not carried over.
    mode_t mode = status.st_mode & 0777;
    // Renaming over a file needs write permission on the directory, not on the file, so without
    // this test a read-only target would be replaced. Mode 0444 is refused, 0644 is kept.
    if ((mode & 0222) == 0) return fail("Failed to create output file " + quoted(target) + ": target is read-only");
    return mode;
}

// The order matters: confinement is checked, parents are created, the result is checked again, and
// just then is anything created inside the parent. The target itself is untouched until the
// rename.
Status<std::string> extract_file(const ZipEntryInfo& info, ZipEntryStream& stream, const std::string& target,
                                 const std::string& root) {
    std::string parent = parent_of(target).value_or(std::string());
    // Comes before create_dir_all, which would otherwise make directories through an existing link
    // that leads out of the root.
    if (auto ok = ensure_nearest_existing_ancestor_beneath_root(parent, root, info.name); !ok) return ok;
    if (auto made = create_dir_all(parent); !made) {
        return fail("Failed to create parent directory for " + quoted(target) + ": " + os_error_text(made.error()));
    }
    if (auto ok = ensure_extraction_path_beneath_root(parent, root, info.name); !ok) return ok;
    if (auto ok = ensure_not_symlink_target(target, info.name); !ok) return ok;
    auto mode = output_mode(target, parent);
    if (!mode) return fail(mode.error());
    // Staging in the target's own directory keeps both names on one file system, which rename
    // requires. Mode 0600 keeps the partial file private to its owner.
    auto created = create_temporary(parent, kStagingPrefix, 0600);
    if (!created) return fail("Failed to create output file " + quoted(target) + ": " + created.error());
    StagingFile staging(std::move(*created));
    auto copied = copy_entry(stream, staging.fd(), info);
    if (!copied) return fail(copied.error());
    // The stream refuses surplus data itself, so this catches data that ends early.
    if (*copied != info.declared_size) {
        return fail("Archive entry '" + info.name + "' decoded size does not match declared size (" +
                    std::to_string(*copied) + " != " + std::to_string(info.declared_size) + ")");
    }
    // fchmod ignores the umask, so the file gets exactly the computed mode, and it is set before
    // the file appears under its final name.
    if (::fchmod(staging.fd(), *mode) != 0) {
        return fail("Failed to preserve permissions for '" + info.name + "': " + os_error_text(errno));
    }
    // Replaces an existing file in one step, so a reader of the target sees the old content or the
    // complete new one.
    if (::rename(staging.path().c_str(), target.c_str()) != 0) {
        return fail("Failed to publish extracted file '" + info.name + "': " + os_error_text(errno));
    }
    staging.mark_published();
    return ensure_extraction_path_beneath_root(target, root, info.name);
}

// An existing directory is accepted, so an archive may list one after files inside it. As with
// files, confinement is checked on both sides of the creation.
Status<std::string> extract_directory(const ZipEntryInfo& info, const std::string& target, const std::string& root) {
    if (auto ok = ensure_not_symlink_target(target, info.name); !ok) return ok;
    if (auto ok = ensure_nearest_existing_ancestor_beneath_root(target, root, info.name); !ok) return ok;
    if (auto made = create_dir_all(target); !made) {
        return fail("Failed to create directory " + quoted(target) + ": " + os_error_text(made.error()));
    }
    return ensure_extraction_path_beneath_root(target, root, info.name);
}

// The capped checks of one entry before any of its data is read: the
// target path, or the message.
Result<std::string, std::string> checked_target(const ZipEntryInfo& info, const std::string& output_dir,
                                                const ArchiveExtractionLimits& limits, uint64_t& total) {
    if (info.is_symlink) return fail("Unsafe archive entry '" + info.name + "': symbolic links are not allowed");
    auto normalized = normalize_safe_relative_path(info.name, "archive entry");
    if (!normalized) return fail(normalized.error());
    if (info.declared_size > limits.max_entry_bytes) {
        return fail("Archive entry '" + info.name + "' exceeds maximum per-entry size (" +
                    std::to_string(info.declared_size) + " bytes > " + std::to_string(limits.max_entry_bytes) +
                    " bytes)");
    }
    // Tests the sum before adding, because unsigned addition would wrap to a small total that
    // passes the limit below.
    if (info.declared_size > UINT64_MAX - total) {
        return fail("Archive extraction size overflow while processing entry '" + info.name + "'");
    }
    // The total carries over between entries and includes directory entries. Reaching a limit
    // exactly is allowed: with the defaults, four entries of 16777216 bytes add up to 67108864 and
    // pass, and one byte more fails.
    total += info.declared_size;
    if (total > limits.max_total_bytes) {
        return fail("Archive extraction exceeds maximum total extraction size (" + std::to_string(total) + " bytes > " +
                    std::to_string(limits.max_total_bytes) + " bytes)");
    }
    if (!validate_safe_relative_path(output_dir, *normalized, "archive entry")) return fail(unsafe_escape(info.name));
    std::array<std::string_view, 2> parts{output_dir, *normalized};
    // Built on the output directory as the caller wrote it, so the reported paths keep that form;
    // the resolved root serves the confinement checks.
    return path_join_value(parts);
}

}  // namespace

Result<std::vector<std::string>, std::string> extract_zip_archive(const ZipReader& archive,
                                                                  const std::string& output_dir,
                                                                  const ArchiveExtractionLimits& limits) {
    uint64_t count = archive.entry_count();
    if (count > limits.max_entries) {
        return fail("Archive contains " + std::to_string(count) + " entries which exceeds maximum entry count (" +
                    std::to_string(limits.max_entries) + ")");
    }
    if (auto made = create_dir_all(output_dir); !made) {
        return fail("Failed to create output directory " + quoted(output_dir) + ": " + os_error_text(made.error()));
    }
    // Resolution needs an existing path, so it follows the creation. Links in the output
    // directory's own path are resolved here once, and entries are compared with the result.
    auto root = resolve_existing_path(output_dir, "output directory");
    if (!root) return fail(root.error());
    std::vector<std::string> extracted;
    uint64_t total = 0;
    for (uint64_t i = 0; i < count; ++i) {
        auto info = archive.entry(i);
        if (!info) return fail("Failed to read zip entry " + std::to_string(i) + ": " + info.error());
        // Opened before the name and size checks, so an encrypted entry or an unsupported method
        // is reported first, for directory entries too. No data is decoded until extract_file
        // reads from it.
        auto stream = ZipEntryStream::open(archive, i, *info);
        if (!stream) return fail("Failed to read zip entry " + std::to_string(i) + ": " + stream.error());
        auto target = checked_target(*info, output_dir, limits, total);
        if (!target) return fail(target.error());
        if (info->is_directory()) {
            if (auto made = extract_directory(*info, *target, *root); !made) return fail(made.error());
            continue;
        }
        if (auto written = extract_file(*info, **stream, *target, *root); !written) {
            return fail(written.error());
        }
        // Just files are listed; directory entries have already moved on to the next iteration.
        extracted.push_back(display_path(*target));
    }
    return extracted;
}

}  // namespace zorv
