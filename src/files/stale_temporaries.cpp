// Finding and removing the temporaries of runs that no longer exist.
#include "files/stale_temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <vector>

#include "files/plain_io.hpp"

namespace zorv {

std::string process_name_tag() { return std::to_string(::getpid()) + "-"; }

// "412-x.tmp" gives pid 412 and rest "x.tmp"; "412", "-x" and "0412-x" give nothing. The rest is a
// view into the caller's text and lives no longer than it.
std::optional<ProcessTagged> read_process_tag(std::string_view text) {
    size_t digits = 0;
    uint64_t pid = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        pid = pid * 10 + static_cast<uint64_t>(text[digits] - '0');
        // Checked after each digit, so pid stays small enough that the next multiplication by ten
        // cannot overflow.
        if (pid > static_cast<uint64_t>(std::numeric_limits<pid_t>::max())) return std::nullopt;
        ++digits;
    }
    if (digits == 0 || text[0] == '0' || digits >= text.size() || text[digits] != '-') return std::nullopt;
    return ProcessTagged{static_cast<pid_t>(pid), text.substr(digits + 1)};
}

bool process_is_running(pid_t pid) {
    // Signal 0 only asks; EPERM means someone else's process holds the id.
    return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM;
}

namespace {

// The names directly in the folder; none when it cannot be read.
std::vector<std::string> entry_names(int dir_fd) {
    std::vector<std::string> names;
    // closedir also closes the descriptor its stream was given, so the stream gets a duplicate and
    // dir_fd stays usable for the caller.
    int listing = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return names;
    DIR* stream = ::fdopendir(listing);
    if (stream == nullptr) {
        ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(stream)) names.emplace_back(entry->d_name);
    ::closedir(stream);
    return names;
}

}  // namespace

void remove_stale_temporaries(const std::string& directory, const RecordedProcess& recorded) {
    auto opened = open_plain(directory, O_RDONLY | O_DIRECTORY);
    if (!opened) return;
    FileDescriptor dir(opened.value());
    // The names are collected in full before the first removal, so the folder does not change
    // under readdir.
    for (const std::string& name : entry_names(dir.get())) {
        std::optional<pid_t> owner = recorded(name);
        // kill reads zero and negative ids as process groups, so they are dropped before the
        // question is asked.
        if (!owner || *owner <= 0 || process_is_running(*owner)) continue;
        struct stat status {};
        if (::fstatat(dir.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) continue;
        ::unlinkat(dir.get(), name.c_str(), 0);
    }
}

}  // namespace zorv
