// Confined-path helpers shared by every subsystem that keeps file access
// beneath a root.
#include "files/confined_path.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "files/plain_io.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// The path goes through display_path, so raw bytes of a badly encoded name do not reach the
// message.
std::string refusal(std::string_view what, std::string_view path, std::string_view reason) {
    return "Unsafe " + std::string(what) + " '" + display_path(path) + "': " + std::string(reason);
}

// Matches "C:" and "c:x" but not "ab:c". refused_component asks this of each component, so
// "dir/C:x" is refused as well as "C:/x".
bool is_drive_prefixed(std::string_view name) {
    if (name.size() < 2 || name[1] != ':') return false;
    char c = name[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Components as a path parser sees them: runs of "/" are one separator,
// "." is dropped, a leading "/" is a component of its own.
std::vector<std::string_view> components(std::string_view path) {
    // The parts are views into `path`, so the text behind it must outlive the result. "/a//./b/"
    // gives "/", "a", "b".
    std::vector<std::string_view> out;
    // Keeping the leading slash as a part stops the relative "a" from ever comparing equal to the
    // absolute "/a".
    if (!path.empty() && path.front() == '/') out.emplace_back("/");
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        size_t start = i;
        while (i < path.size() && path[i] != '/') ++i;
        std::string_view name = path.substr(start, i - start);
        // ".." is kept as an ordinary part and not folded into its parent, so callers have to
        // refuse it or resolve the path first.
        if (!name.empty() && name != ".") out.push_back(name);
    }
    return out;
}

// The first refused component of a relative path, if any.
std::optional<std::string_view> refused_component(std::string_view path) {
    for (std::string_view name : components(path)) {
        if (name == "..") return "parent directory traversal component is not allowed";
        if (is_drive_prefixed(name)) return "drive-prefixed path is not allowed";
    }
    return std::nullopt;
}

}  // namespace

std::string display_path(std::string_view path) {
    if (is_valid_utf8(path)) return std::string(path);
    std::string out;
    for (size_t i = 0; i < path.size();) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        // A length of 0 marks a byte that starts no valid sequence. It becomes one U+FFFD and the
        // scan moves on by a single byte, so 'a', 0xFF, 'b' keeps both letters around the mark.
        size_t len = c < 0x80 ? 1 : utf8_sequence_length(path, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(path.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string os_error_text(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

Result<std::string, std::string> normalize_safe_relative_path(std::string_view path, std::string_view what) {
    if (path.empty()) return fail("Unsafe " + std::string(what) + ": empty path is not allowed");
    if (path.find('\0') != std::string_view::npos) return fail(refusal(what, path, "null byte is not allowed"));
    // Backslashes are turned before the remaining checks, so "..\x" is caught as a ".." component
    // and "\x" as an absolute path. Messages still quote the path as it was given.
    std::string slashed(path);
    for (char& c : slashed) {
        if (c == '\\') c = '/';
    }
    if (slashed.front() == '/') return fail(refusal(what, path, "absolute path is not allowed"));
    if (auto reason = refused_component(slashed)) return fail(refusal(what, path, *reason));
    std::string out;
    // "a\.\b//c" comes out as "a/b/c".
    for (std::string_view name : components(slashed)) {
        if (!out.empty()) out.push_back('/');
        out.append(name);
    }
    // Reached by paths made only of dropped parts, such as "." or "./.", which would otherwise
    // name the root itself.
    if (out.empty()) return fail(refusal(what, path, "empty normalized path is not allowed"));
    return out;
}

Result<std::string, std::string> validate_safe_relative_path(std::string_view root, std::string_view relative,
                                                             std::string_view what) {
    if (!relative.empty() && relative.front() == '/') {
        return fail(refusal(what, relative, "absolute path is not allowed"));
    }
    if (auto reason = refused_component(relative)) return fail(refusal(what, relative, *reason));
    // Unlike normalize_safe_relative_path, this keeps the text as given: "a//./b" stays so after
    // the root, and a backslash remains part of a name.
    std::string candidate(root);
    candidate.push_back('/');
    candidate.append(relative);
    if (auto beneath = ensure_path_beneath_root(candidate, root, what); !beneath) return fail(beneath.error());
    return candidate;
}

Result<std::string, std::string> resolve_existing_path(std::string_view path, std::string_view what) {
    auto failure = [&](const std::string& error) {
        return "Failed to resolve " + std::string(what) + " '" + display_path(path) + "': " + error;
    };
    // The NUL is tested here as well as in canonical_path because kPathHasNul is not an errno that
    // os_error_text could word.
    if (path.find('\0') != std::string_view::npos) return fail(failure("file name contained an unexpected NUL byte"));
    auto resolved = canonical_path(path);
    if (!resolved) return fail(failure(os_error_text(resolved.error())));
    return std::move(*resolved);
}

Result<std::string, int> canonical_path(std::string_view path) {
    // c_str() would end at the NUL, and realpath would then resolve a different, shorter path.
    if (path.find('\0') != std::string_view::npos) return fail(kPathHasNul);
    std::string owned(path);
    // realpath may write up to PATH_MAX bytes, terminator included, into a buffer supplied by its
    // caller.
    char buffer[PATH_MAX];
    if (!::realpath(owned.c_str(), buffer)) return fail(errno);
    return std::string(buffer);
}

// Comparing whole components keeps "/srv/data2" out of "/srv/data", which a plain string prefix
// test would let in. Equal paths count as beneath. ".." is compared as text, so "/srv/../etc"
// leads with "/srv"; pass resolved paths or ones already free of "..".
bool path_is_beneath(std::string_view candidate, std::string_view root) {
    std::vector<std::string_view> c = components(candidate);
    std::vector<std::string_view> r = components(root);
    if (r.size() > c.size()) return false;
    for (size_t i = 0; i < r.size(); ++i) {
        if (r[i] != c[i]) return false;
    }
    return true;
}

std::optional<std::string> path_remainder_beneath(std::string_view candidate, std::string_view root) {
    std::vector<std::string_view> c = components(candidate);
    std::vector<std::string_view> r = components(root);
    // The size test comes first because std::equal reads as many parts of `c` as `r` has. For
    // "/srv/a/b" under "/srv" the parts "a" and "b" are left, giving "a/b".
    if (r.size() > c.size() || !std::equal(r.begin(), r.end(), c.begin())) return std::nullopt;
    std::string rest;
    for (size_t i = r.size(); i < c.size(); ++i) {
        if (!rest.empty()) rest += '/';
        rest.append(c[i]);
    }
    return rest;
}

Status<std::string> ensure_path_beneath_root(std::string_view candidate, std::string_view root,
                                             std::string_view what) {
    if (path_is_beneath(candidate, root)) return Unit{};
    return fail("Unsafe " + std::string(what) + " '" + display_path(candidate) + "': path escapes root directory '" +
                display_path(root) + "'");
}

// Expects a canonical path: a symbolic link at any step makes the open fail, and ".." is handed to
// openat as it stands.
Result<int, int> open_without_links(std::string_view absolute_path) {
    std::vector<std::string_view> parts = components(absolute_path);
    // Relative paths and "/" alone are refused, since the walk needs the root and at least one
    // name below it.
    if (parts.empty() || parts.front() != "/" || parts.size() < 2) return fail(EINVAL);
    int dir = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail(errno);
    for (size_t i = 1; i < parts.size(); ++i) {
        std::string name(parts[i]);
        bool last = i + 1 == parts.size();
        // Only the steps before the last must be directories; the last part may be a file or a
        // directory.
        int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (last ? 0 : O_DIRECTORY);
        int next = ::openat(dir, name.c_str(), flags);
        // The close that follows may change errno, so the result of openat is saved first. Closing
        // the parent each round keeps a deep path from piling up descriptors.
        int saved = errno;
        ::close(dir);
        if (next < 0) return fail(saved);
        dir = next;
    }
    return dir;
}

// Takes over `fd`: it is closed on success and on a read error alike, so the caller must not close
// it again.
Result<std::string, int> read_descriptor(int fd) {
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            ::close(fd);
            return fail(saved);
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace zorv
