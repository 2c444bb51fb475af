// Zip writing on a descriptor of our own through libarchive.
#include "archives/zip_write.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>
#include <vector>

#include "files/confined_path.hpp"

namespace zorv {

namespace {

// Names are UTF-8 text: hdrcharset makes the writer say so (flag bit 11).
constexpr const char* kWriterOptions = "compression=deflate,compression-level=6,!zip64,hdrcharset=UTF-8";

// The whole file, links followed; the errno on failure.
Result<std::string, int> read_whole_file(const std::string& path) {
    // Close-on-exec keeps the descriptor out of child processes. O_NOFOLLOW is absent, so a link
    // yields the contents of its target.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    return read_descriptor(fd);
}

struct EntryDeleter {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

}  // namespace

// Builds the writer in stages and hands it out only once libarchive has accepted the format, the
// options and the descriptor. A failure after the open still leaves the created or truncated file
// on disk.
Result<std::unique_ptr<ZipWriter>, std::string> ZipWriter::create(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(os_error_text(errno));
    std::unique_ptr<ZipWriter> writer(new ZipWriter());
    // Stored before anything else can fail: from here the destructor closes the descriptor on
    // every early return.
    writer->fd_ = fd;
    writer->archive_ = archive_write_new();
    if (!writer->archive_) return fail(std::string("cannot allocate the archive writer"));
    // The order matters: the options are addressed to the zip format, so the format is set first,
    // and the open comes last because it starts output with these settings. A last block of 1 byte
    // means the end of the file is not padded to a full block.
    if (archive_write_set_format_zip(writer->archive_) != ARCHIVE_OK ||
        archive_write_set_options(writer->archive_, kWriterOptions) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(writer->archive_, 1) != ARCHIVE_OK ||
        archive_write_open_fd(writer->archive_, fd) != ARCHIVE_OK) {
        return fail(writer->error_text());
    }
    return writer;
}

// The archive is freed before the descriptor is closed, because freeing an archive that is still
// open can write through that descriptor. After `finish` both members are reset and nothing
// happens here.
ZipWriter::~ZipWriter() {
    if (archive_) archive_write_free(archive_);
    if (fd_ >= 0) ::close(fd_);
}

// The text is copied out of memory that belongs to the archive, so call this before the archive is
// freed. libarchive may have no message, hence the fallback.
std::string ZipWriter::error_text() const {
    const char* text = archive_ ? archive_error_string(archive_) : nullptr;
    return text ? text : "archive writer failed";
}

// Shared by files and directories. Names are compared byte for byte, so "a" and "a/" count as
// different entries.
Status<std::string> ZipWriter::start_entry(std::string_view name, bool directory, size_t size) {
    if (!archive_) return fail(std::string("the archive is finished"));
    if (names_.contains(std::string(name))) return fail(std::string("an entry of this name is already in the archive"));
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    // A string_view need not end in a NUL byte, which the C call below relies on.
    std::string owned(name);
    archive_entry_set_pathname_utf8(entry.get(), owned.c_str());
    archive_entry_set_filetype(entry.get(), directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry.get(), directory ? 0755 : 0644);
    // The size goes into the entry before its data is written, so callers must know the full
    // length up front.
    archive_entry_set_size(entry.get(), directory ? 0 : static_cast<la_int64_t>(size));
    archive_entry_set_mtime(entry.get(), std::time(nullptr), 0);
    // Anything but ARCHIVE_OK is a failure, warnings included. The name is recorded only after
    // this succeeds, so a refused header does not reserve it.
    if (archive_write_header(archive_, entry.get()) != ARCHIVE_OK) return fail(error_text());
    names_.insert(std::move(owned));
    return Unit{};
}

Status<std::string> ZipWriter::start_file(std::string_view name, size_t size) { return start_entry(name, false, size); }

// Takes the whole contents of the entry begun by `start_file` in one call, since it also ends that
// entry. Empty bytes skip the loop and just end it.
Status<std::string> ZipWriter::write_data(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        la_ssize_t n = archive_write_data(archive_, bytes.data() + done, bytes.size() - done);
        // Zero is a failure too: `done` would not advance and the loop would never end. A short
        // positive count simply continues from the new offset.
        if (n <= 0) return fail(error_text());
        done += static_cast<size_t>(n);
    }
    if (archive_write_finish_entry(archive_) != ARCHIVE_OK) return fail(error_text());
    return Unit{};
}

Status<std::string> ZipWriter::add_directory(std::string_view name) { return start_entry(name, true, 0); }

// Expects a writer that is not yet finished. The error text is fetched before the archive that
// owns it is freed, and both members are reset so that the destructor does not release them again.
Status<std::string> ZipWriter::finish() {
    int closed = archive_write_close(archive_);
    std::string text = closed == ARCHIVE_OK ? std::string() : error_text();
    archive_write_free(archive_);
    archive_ = nullptr;
    int fd = std::exchange(fd_, -1);
    // The close runs whatever the archive reported, being the left operand. Its own error is
    // returned only when the archive closed well, so the earlier failure wins.
    if (::close(fd) != 0 && closed == ARCHIVE_OK) return fail(os_error_text(errno));
    if (closed != ARCHIVE_OK) return fail(std::move(text));
    return Unit{};
}

namespace {

using WalkPath = std::vector<std::pair<dev_t, ino_t>>;

// Declared ahead because the walk is mutually recursive: directory, entries, entry, then directory
// again.
Status<std::string> walk_directory(ZipWriter& writer, const std::string& directory, const std::string& prefix,
                                   WalkPath& walk);

// The file is read completely before its entry starts. That gives the header its size, and an
// unreadable file leaves no half-written entry behind.
Status<std::string> add_walked_file(ZipWriter& writer, const std::string& path, const std::string& archive_name) {
    auto bytes = read_whole_file(path);
    if (!bytes) return fail("Failed to read '" + display_path(path) + "': " + os_error_text(bytes.error()));
    if (auto started = writer.start_file(archive_name, bytes->size()); !started) {
        return fail("Failed to start file '" + archive_name + "': " + started.error());
    }
    if (auto written = writer.write_data(*bytes); !written) {
        return fail("Failed to write file '" + archive_name + "': " + written.error());
    }
    return Unit{};
}

// Keeps two names apart: `path` uses the raw bytes from the listing to reach the file,
// `archive_name` uses the display form. With directory "src", prefix "pkg" and file "a.txt" they
// are "src/a.txt" and "pkg/a.txt".
Status<std::string> add_walked_entry(ZipWriter& writer, const std::string& directory, const std::string& prefix,
                                     const char* file_name, WalkPath& walk) {
    std::string name = display_path(file_name);
    std::string archive_name = prefix.empty() ? name : prefix + "/" + name;
    std::string path = directory;
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path += file_name;
    struct stat status;
    // A failed stat, such as a dangling link, also takes the file branch, where the failing open
    // supplies the error message.
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return add_walked_file(writer, path, archive_name);
    }
    std::string entry_name = archive_name;
    // Only the directory's own entry gets the slash. The recursion receives `archive_name` without
    // it, because children add their own: "pkg/sub/" for the entry, "pkg/sub/x" for a file in it.
    if (entry_name.back() != '/' && entry_name.back() != '\\') entry_name.push_back('/');
    if (auto added = writer.add_directory(entry_name); !added) {
        return fail("Failed to add directory '" + entry_name + "': " + added.error());
    }
    return walk_directory(writer, path, archive_name, walk);
}

Status<std::string> walk_entries(ZipWriter& writer, DIR* listing, const std::string& directory,
                                 const std::string& prefix, WalkPath& walk) {
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        dirent* entry = ::readdir(listing);
        if (!entry) {
            if (errno != 0) return fail("Failed to read entry: " + os_error_text(errno));
            return Unit{};
        }
        std::string_view file_name = entry->d_name;
        if (file_name == "." || file_name == "..") continue;
        if (auto added = add_walked_entry(writer, directory, prefix, entry->d_name, walk); !added) return added;
    }
}

// `walk` holds the device and inode of each directory from the root of the walk down to the
// current one. The listing stays open during the recursion, so each level of depth holds one
// descriptor.
Status<std::string> walk_directory(ZipWriter& writer, const std::string& directory, const std::string& prefix,
                                   WalkPath& walk) {
    DIR* listing = ::opendir(directory.c_str());
    if (!listing) return fail("Failed to read directory: " + os_error_text(errno));
    struct stat status;
    // Asks the opened descriptor rather than the path, so the identity checked is that of the
    // directory actually listed.
    if (::fstat(::dirfd(listing), &status) != 0) {
        // Saved because closedir may overwrite errno.
        int error = errno;
        ::closedir(listing);
        return fail("Failed to read directory: " + os_error_text(error));
    }
    // Only ancestors are compared. If "a/loop" links to "a", opening it yields the pair already
    // pushed for "a" and the walk fails with ELOOP. Two sibling links to one directory are no
    // cycle, and both are added.
    for (const auto& [device, inode] : walk) {
        if (device == status.st_dev && inode == status.st_ino) {
            ::closedir(listing);
            return fail("Failed to read directory: " + os_error_text(ELOOP));
        }
    }
    walk.emplace_back(status.st_dev, status.st_ino);
    auto walked = walk_entries(writer, listing, directory, prefix, walk);
    // Popped on failure as well as success, so the path again describes the parent before its next
    // sibling is visited.
    walk.pop_back();
    ::closedir(listing);
    return walked;
}

}  // namespace

// The top directory gets no entry of its own, only its contents do. A failure stops the walk but
// leaves the entries already written in the archive.
Status<std::string> add_directory_to_zip(ZipWriter& writer, const std::string& directory, const std::string& prefix) {
    WalkPath walk;
    return walk_directory(writer, directory, prefix, walk);
}

}  // namespace zorv
