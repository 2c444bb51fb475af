// The no-follow walk beneath a root. Each step opens one plain name
// relative to the directory handle before it; openat2 with RESOLVE_BENEATH
// does it where the kernel has it, else openat with O_NOFOLLOW, which gives
// the same answers for single names.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <optional>

#include "beneath/beneath.hpp"
#include "files/confined_path.hpp"

namespace zorv {

namespace {

std::atomic<bool> g_openat2_allowed{true};
// Cleared for good once the kernel answers ENOSYS.
std::atomic<bool> g_openat2_present{true};

constexpr int kMaxLinkExpansions = 40;

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// openat2 beneath `dir`; nullopt when the kernel lacks it.
std::optional<int> try_openat2(int dir, const std::string& path, uint64_t flags, uint64_t resolve) {
    if (!beneath_uses_openat2()) return std::nullopt;
    open_how how{};
    how.flags = flags;
    how.resolve = resolve;
    long fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
    if (fd < 0 && errno == ENOSYS) {
        g_openat2_present.store(false);
        return std::nullopt;
    }
    return static_cast<int>(fd);
}

Result<BeneathFd, BeneathOpenError> opened(int fd) {
    if (fd < 0) return fail(BeneathOpenError{errno});
    return BeneathFd(fd);
}

Result<BeneathFd, BeneathOpenError> open_single(int dir, std::string_view name, int flags) {
    if (has_nul(name)) return fail(BeneathOpenError{0});
    std::string owned(name);
    flags |= O_NOFOLLOW | O_CLOEXEC;
    if (auto fd = try_openat2(dir, owned, static_cast<uint64_t>(flags), RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS)) {
        return opened(*fd);
    }
    return opened(::openat(dir, owned.c_str(), flags));
}

// The pieces of a path text, "." and empty pieces dropped, in order; a
// trailing "/" leaves a "." so the piece before it must be a directory.
void push_front_components(std::deque<std::string>& pending, std::string_view path) {
    std::deque<std::string> pieces;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view piece = path.substr(start, slash - start);
        if (!piece.empty() && piece != ".") pieces.emplace_back(piece);
        start = slash + 1;
    }
    if (!pieces.empty() && path.back() == '/') pieces.emplace_back(".");
    pending.insert(pending.begin(), pieces.begin(), pieces.end());
}

// The component walk that follows links while tracking the depth below
// `root`: an absolute link or a climb above it fails with EXDEV, as
// RESOLVE_BENEATH does.
Result<BeneathFd, BeneathOpenError> follow_by_components(int root, std::string_view relative_path) {
    std::vector<BeneathFd> depth;
    std::deque<std::string> pending;
    push_front_components(pending, relative_path);
    int expansions = 0;
    auto current = [&] { return depth.empty() ? root : depth.back().get(); };
    while (!pending.empty()) {
        std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            if (depth.empty()) return fail(BeneathOpenError{EXDEV});
            depth.pop_back();
            continue;
        }
        char target[4096];
        ssize_t length = ::readlinkat(current(), name.c_str(), target, sizeof target);
        if (length >= 0) {
            if (++expansions > kMaxLinkExpansions) return fail(BeneathOpenError{ELOOP});
            std::string_view link(target, static_cast<size_t>(length));
            if (link.empty()) return fail(BeneathOpenError{ENOENT});
            if (link.front() == '/') return fail(BeneathOpenError{EXDEV});
            push_front_components(pending, link);
            continue;
        }
        if (errno != EINVAL) return fail(BeneathOpenError{errno});
        if (pending.empty()) return opened(::openat(current(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        auto next = open_single(current(), name, O_PATH | O_DIRECTORY);
        if (!next) return fail(next.error());
        depth.push_back(std::move(next.value()));
    }
    // The path ended on a directory (a link to "." or ".."); it opens and
    // the caller refuses it as not a regular file.
    return opened(::openat(current(), ".", O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

}  // namespace

void set_beneath_openat2_allowed(bool allowed) { g_openat2_allowed.store(allowed); }

bool beneath_uses_openat2() { return g_openat2_allowed.load() && g_openat2_present.load(); }

Result<BeneathFd, BeneathOpenError> open_beneath_root(std::string_view root) {
    if (has_nul(root)) return fail(BeneathOpenError{0});
    std::string owned(root);
    return opened(::open(owned.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

Result<BeneathFd, BeneathOpenError> open_beneath_directory(int dir, std::string_view name) {
    return open_single(dir, name, O_PATH | O_DIRECTORY);
}

Result<BeneathFd, BeneathOpenError> open_beneath_name(int dir, std::string_view name, int flags) {
    return open_single(dir, name, flags);
}

Result<BeneathFd, BeneathOpenError> open_beneath_following(int dir, std::string_view relative_path) {
    if (has_nul(relative_path)) return fail(BeneathOpenError{0});
    std::string owned(relative_path);
    if (auto fd = try_openat2(dir, owned, O_RDONLY | O_NONBLOCK | O_CLOEXEC, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS)) {
        return opened(*fd);
    }
    return follow_by_components(dir, relative_path);
}

Result<BeneathFd, BeneathDescentError> descend_beneath(BeneathFd dir, std::span<const std::string_view> components) {
    for (std::string_view name : components) {
        auto next = open_beneath_directory(dir.get(), name);
        if (!next) return fail(BeneathDescentError{name, next.error()});
        dir = std::move(next.value());
    }
    return dir;
}

Result<BeneathFd, std::string> walk_beneath_parent(std::string_view root,
                                                   const std::vector<std::string_view>& components,
                                                   std::string_view label) {
    auto dir = open_beneath_root(root);
    if (!dir) {
        return fail(beneath_error(label, BeneathErrorKind::RootOpenFailed,
                                  "cannot open trusted root '" + display_path(root) + "': " + dir.error().text()));
    }
    std::span<const std::string_view> parents(components.data(), components.size() - 1);
    auto parent = descend_beneath(std::move(dir.value()), parents);
    if (!parent) {
        return fail(beneath_error(label, BeneathErrorKind::ComponentRejected,
                                  "cannot traverse component '" + display_path(parent.error().component) +
                                      "': " + parent.error().error.text()));
    }
    return std::move(parent.value());
}

Result<BeneathFd, std::string> open_file_beneath(std::string_view root, std::string_view relative_path,
                                                 uint64_t max_bytes) {
    auto components = split_beneath_relative_path(relative_path);
    if (!components) return fail(std::move(components.error()));
    auto parent = walk_beneath_parent(root, *components, kReadLabel);
    if (!parent) return fail(std::move(parent.error()));
    std::string shown = display_path(relative_path);
    auto file = open_beneath_name(parent->get(), components->back(), O_RDONLY | O_NONBLOCK);
    if (!file) {
        return fail(beneath_error(kReadLabel, BeneathErrorKind::TargetOpenFailed,
                                  "cannot open target '" + shown + "': " + file.error().text()));
    }
    struct stat status {};
    if (::fstat(file->get(), &status) != 0) {
        return fail(beneath_error(kReadLabel, BeneathErrorKind::TargetMetadataFailed,
                                  "cannot inspect target '" + shown + "': " + os_error_text(errno)));
    }
    if (!S_ISREG(status.st_mode)) {
        return fail(beneath_error(kReadLabel, BeneathErrorKind::TargetNotRegularFile,
                                  "target '" + shown + "' is not a regular file"));
    }
    uint64_t size = static_cast<uint64_t>(status.st_size);
    if (size > max_bytes) {
        return fail(beneath_error(kReadLabel, BeneathErrorKind::SizeLimitExceeded,
                                  "target '" + shown + "' exceeds maximum read size (" + std::to_string(size) +
                                      " bytes > " + std::to_string(max_bytes) + " bytes)"));
    }
    return std::move(file.value());
}

}  // namespace zorv
