// Bounded listings: the rooted one reaches its directory by the no-follow
// walk and reports rooted errors; the plain one opens an ordinary path.
#include "beneath/beneath_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <queue>

#include "beneath/beneath.hpp"
#include "files/confined_path.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

using Kind = BeneathErrorKind;

// The smallest limit + 1 names offered, kept as a max-heap so the greatest
// is the one dropped.
class CandidateBuffer {
public:
    explicit CandidateBuffer(size_t limit) : capacity_(limit + 1), limit_(limit) {}

    void offer(std::string_view name) {
        if (heap_.size() < capacity_) {
            heap_.emplace(name);
        } else if (name < heap_.top()) {
            heap_.pop();
            heap_.emplace(name);
        } else {
            return;
        }
        largest_ = std::max<uint64_t>(largest_, heap_.size());
    }

    // Sorted ascending; the greatest dropped once more when one too many.
    void finish(DirectoryPage& page) {
        page.buffered = largest_;
        page.truncated = heap_.size() > limit_;
        if (page.truncated) heap_.pop();
        page.names.resize(heap_.size());
        for (size_t i = page.names.size(); i-- > 0;) {
            page.names[i] = heap_.top();
            heap_.pop();
        }
    }

private:
    std::priority_queue<std::string> heap_;
    size_t capacity_;
    size_t limit_;
    uint64_t largest_ = 0;
};

bool is_dot_entry(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

bool is_bounded_component(std::string_view text, size_t most) {
    return text.size() <= most && text.find_first_of(std::string_view("\0/\\", 3)) == std::string_view::npos;
}

// Opens the directory beneath the root for reading its entries.
Result<DIR*, std::string> open_listed_directory(std::string_view root, std::string_view relative_directory) {
    auto components = split_beneath_relative_path(relative_directory);
    if (!components) return fail(beneath_error(kListLabel, Kind::InvalidRelativePath, components.error()));
    auto dir = open_beneath_root(root);
    if (!dir) return fail(beneath_error(kListLabel, Kind::RootOpenFailed, dir.error().text()));
    auto listed = descend_beneath(std::move(dir.value()), *components);
    if (!listed) return fail(beneath_error(kListLabel, Kind::ComponentRejected, listed.error().error.text()));
    int fd = ::openat(listed->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* stream = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!stream) {
        int error = errno;
        if (fd >= 0) ::close(fd);
        return fail(beneath_error(kListLabel, Kind::DirectoryReadFailed, os_error_text(error)));
    }
    return stream;
}

struct DirCloser {
    DIR* stream;
    ~DirCloser() { ::closedir(stream); }
};

}  // namespace

Result<DirectoryPage, std::string> list_dir_beneath(std::string_view root, std::string_view relative_directory,
                                                    std::string_view after, std::string_view suffix, int64_t limit,
                                                    int64_t max_entries) {
    if (limit < 1 || limit > 1000 || max_entries < 1 || max_entries > 100000) {
        return fail(beneath_error(kListLabel, Kind::InvalidBounds, "limit must be 1..1000 and max_entries 1..100000"));
    }
    if (!is_bounded_component(after, 4096) || !is_bounded_component(suffix, 255)) {
        return fail(beneath_error(kListLabel, Kind::InvalidCursor, "cursor/suffix is not a bounded filename component"));
    }
    auto opened = open_listed_directory(root, relative_directory);
    if (!opened) return fail(std::move(opened.error()));
    DirCloser closer{opened.value()};
    CandidateBuffer candidates(static_cast<size_t>(limit));
    DirectoryPage page;
    while (true) {
        errno = 0;
        dirent* entry = ::readdir(closer.stream);
        if (!entry) {
            if (errno != 0) return fail(beneath_error(kListLabel, Kind::EntryReadFailed, os_error_text(errno)));
            break;
        }
        if (is_dot_entry(entry->d_name)) continue;
        if (page.scanned == static_cast<uint64_t>(max_entries)) {
            return fail(beneath_error(kListLabel, Kind::ScanLimit,
                                      "directory exceeds max_entries; no complete page can be returned"));
        }
        std::string_view name(entry->d_name);
        if (!is_valid_utf8(name)) {
            return fail(beneath_error(kListLabel, Kind::InvalidUtf8, "directory contains a non-UTF-8 filename"));
        }
        ++page.scanned;
        if (!name.ends_with(suffix)) continue;
        std::string_view stem = name.substr(0, name.size() - suffix.size());
        if (after.empty() || stem > after) candidates.offer(stem);
    }
    candidates.finish(page);
    return page;
}

Result<DirectoryPage, std::string> list_dir_page(std::string_view path, std::string_view after, int64_t limit,
                                                 std::string_view suffix) {
    if (limit < 1 || limit > 10000) return fail(std::string("list_dir_page limit must be an integer in 1..10000"));
    std::string shown = display_path(path);
    if (path.find('\0') != std::string_view::npos) {
        return fail("Cannot list directory '" + shown + "': file name contained an unexpected NUL byte");
    }
    std::string owned(path);
    DIR* stream = ::opendir(owned.c_str());
    if (!stream) return fail("Cannot list directory '" + shown + "': " + os_error_text(errno));
    DirCloser closer{stream};
    CandidateBuffer candidates(static_cast<size_t>(limit));
    DirectoryPage page;
    while (true) {
        errno = 0;
        dirent* entry = ::readdir(stream);
        if (!entry) {
            if (errno != 0) return fail("Cannot read directory entry in '" + shown + "': " + os_error_text(errno));
            break;
        }
        if (is_dot_entry(entry->d_name)) continue;
        if (page.scanned == static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return fail(std::string("directory entry count overflow"));
        }
        std::string_view name(entry->d_name);
        if (!is_valid_utf8(name)) return fail(std::string("list_dir_page requires UTF-8 directory names"));
        ++page.scanned;
        if (name > after && name.ends_with(suffix)) candidates.offer(name);
    }
    candidates.finish(page);
    return page;
}

}  // namespace zorv
