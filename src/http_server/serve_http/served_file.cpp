// The open of every served byte goes through the root handle.
#include "http_server/serve_http/served_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "beneath/beneath.hpp"

namespace zorv {

namespace {

// Turns a canonical path into an open regular file, starting from the root's descriptor instead of
// the path string. open_regular_file strips the root prefix, splits the remainder here (dropping
// empty names), walks to the parent directory and opens the last name from there. Type and size
// are then read from the open descriptor. Failures travel back as errno values, which the request
// handler maps to statuses.
std::vector<std::string_view> path_components(std::string_view relative) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string_view::npos) slash = relative.size();
        std::string_view name = relative.substr(start, slash - start);
        if (!name.empty()) out.push_back(name);
        start = slash + 1;
    }
    return out;
}

// A zero error number becomes EINVAL, so a failure never reaches the caller looking like errno 0.
int open_errno(const BeneathOpenError& error) { return error.error_number == 0 ? EINVAL : error.error_number; }

// The directory holding the last component, walked without following links.
Result<FileDescriptor, int> open_parent(const ServeRoot& root, const std::vector<std::string_view>& names) {
    auto first = open_beneath_directory(root.dir.get(), names.front());
    if (!first) return fail(open_errno(first.error()));
    // The names between the first and the last: a/b/c.txt gives {b}, a/c.txt an empty span. Fewer
    // than two names would underflow the size, so the caller handles a single name itself.
    std::span<const std::string_view> rest(names.data() + 1, names.size() - 2);
    auto parent = descend_beneath(std::move(first.value()), rest);
    if (!parent) return fail(open_errno(parent.error().error));
    return std::move(parent.value());
}

}  // namespace

Result<ServeRoot, int> open_serve_root(std::string canonical_root) {
    auto dir = open_beneath_root(canonical_root);
    if (!dir) return fail(open_errno(dir.error()));
    return ServeRoot{std::move(canonical_root), std::move(dir.value())};
}

std::optional<std::string> strip_root_prefix(std::string_view path, std::string_view root) {
    if (path == root) return std::string();
    if (!path.starts_with(root)) return std::nullopt;
    std::string_view rest = path.substr(root.size());
    if (root.ends_with('/')) return std::string(rest);
    // Stops a sibling that shares the prefix: with root /srv/www, the path /srv/www2 leaves "2"
    // and is refused.
    if (!rest.starts_with('/')) return std::nullopt;
    return std::string(rest.substr(1));
}

Result<OpenedFile, int> open_regular_file(const ServeRoot& root, std::string_view path) {
    auto relative = strip_root_prefix(path, root.path);
    if (!relative) return fail(EXDEV);
    std::vector<std::string_view> names = path_components(*relative);
    if (names.empty()) names.push_back(".");
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang the worker before the
    // regular-file check could refuse it.
    constexpr int kFlags = O_RDONLY | O_NONBLOCK;
    Result<BeneathFd, BeneathOpenError> file = fail(BeneathOpenError{ENOENT});
    if (names.size() == 1) {
        file = open_beneath_name(root.dir.get(), names.back(), kFlags);
    } else {
        auto parent = open_parent(root, names);
        if (!parent) return fail(parent.error());
        file = open_beneath_name(parent->get(), names.back(), kFlags);
    }
    if (!file) return fail(open_errno(file.error()));
    struct stat status {};
    if (::fstat(file->get(), &status) != 0) return fail(errno);
    if (!S_ISREG(status.st_mode)) return fail(EINVAL);
    return OpenedFile{std::move(file.value()), static_cast<uint64_t>(status.st_size),
                      static_cast<int64_t>(status.st_mtim.tv_sec)};
}

}  // namespace zorv
