/*
 * Copies a dependency's directory tree into the project's image directory, building it under a
 * staging name and renaming it into place as the last step. Below the top level the work goes
 * through open directory descriptors, while the path string travels along for error messages. The
 * depth is passed down and judged before each new level. An existing destination is replaced only
 * when it carries the marker file, and the stage gets its own marker before the rename, which lets
 * a later run replace it.
 */
#include "agent_project/dependency_copy.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "agent_project/discovery.hpp"
#include "files/atomic_publish.hpp"
#include "files/confined_path.hpp"
#include "files/plain_io.hpp"

namespace zorv {

namespace {

constexpr std::string_view kManagedMarker = ".zorv-agent-managed";

// Reads errno at the moment of the call, so nothing that may change errno can come between the
// failure and this.
AgentError errno_error() { return io_error_to_agent_error(errno); }

// Applies at every level and before the type is looked at, so a plain file or a link named
// "target" is left out too.
bool skipped_name(std::string_view name) { return name == ".git" || name == "target" || name == ".vantry_tmp"; }

// Declared early because it and copy_subdirectory call each other.
AgentStatus copy_entries(int src_fd, const std::string& src_path, int dst_fd, size_t depth);

AgentError depth_error() { return AgentError{"Dependency tree exceeds the Quillbay copy depth limit.", 2}; }

// The entry's type without following a link: the listing's word when it
// gives one, else its own status.
Result<mode_t, AgentError> entry_type(int dir_fd, const dirent& entry) {
    switch (entry.d_type) {
        case DT_DIR: return mode_t{S_IFDIR};
        case DT_REG: return mode_t{S_IFREG};
        case DT_LNK: return mode_t{S_IFLNK};
        case DT_UNKNOWN: break;
        default: return mode_t{S_IFIFO};  // a pipe, socket or device: skipped
    }
    struct stat status {};
    if (::fstatat(dir_fd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno_error());
    return mode_t{status.st_mode & S_IFMT};
}

// One directory level further down; the depth is judged before anything
// is made for it.
AgentStatus copy_subdirectory(int src_fd, int dst_fd, const char* name, const std::string& path, size_t depth) {
    // `depth` is already that of the subdirectory. With the top at 0, the deepest level copied is
    // the limit minus one.
    if (depth >= kDependencyCopyDepthLimit) return fail(depth_error());
    // An existing name is accepted here, but the O_DIRECTORY and O_NOFOLLOW open of it below fails
    // if it is a file or a link. The new directory's mode comes from 0777 and the umask, not from
    // the source.
    if (::mkdirat(dst_fd, name, 0777) != 0 && errno != EEXIST) return fail(errno_error());
    int from = ::openat(src_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0) return fail(errno_error());
    FileDescriptor from_dir(from);
    int to = ::openat(dst_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (to < 0) return fail(errno_error());
    FileDescriptor to_dir(to);
    // The source descriptor is given away because copy_entries closes it. The target stays owned
    // here and remains open for the whole recursion.
    return copy_entries(from_dir.release(), path, to_dir.get(), depth);
}

// Content and permission bits; the file is judged on its own descriptor,
// opened without following a link and without waiting on a pipe.
AgentStatus copy_file(int src_fd, int dst_fd, const char* name, const std::string& path) {
    int from = ::openat(src_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (from < 0) return fail(errno_error());
    FileDescriptor source(from);
    struct stat status {};
    if (::fstat(from, &status) != 0) return fail(errno_error());
    // The name may have changed since the listing gave its type. Whatever is no longer a regular
    // file is passed over, and no target is created for it.
    if (!S_ISREG(status.st_mode)) return Unit{};
    // Judged before the target is opened, so a refused file leaves no empty copy. A file of
    // exactly the limit passes.
    if (static_cast<uint64_t>(status.st_size) > kDependencyFileSizeLimit) {
        return agent_fail("Quillbay dependency file exceeds 16 MiB: " + display_path(path), 2);
    }
    // The copy stays private to its owner while it is being filled. The source's bits, setuid,
    // setgid and sticky included, are set afterwards by fchmod, which the umask does not affect.
    int to = ::openat(dst_fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (to < 0) return fail(errno_error());
    FileDescriptor target(to);
    if (auto copied = copy_descriptor_content(from, to); !copied) return fail(io_error_to_agent_error(copied.error()));
    if (::fchmod(to, status.st_mode & 07777) != 0) return fail(errno_error());
    // Closed by hand because close can report a late write error, which a destructor could not
    // return.
    if (::close(target.release()) != 0) return fail(errno_error());
    return Unit{};
}

// Every entry of the open directory `src_fd` (taken over and closed), in
// listing order; the first failure stops the copy.
AgentStatus copy_entries(int src_fd, const std::string& src_path, int dst_fd, size_t depth) {
    // On success the listing owns `src_fd` and closedir closes it. If fdopendir fails, the
    // descriptor is still ours and is closed below.
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(src_fd), ::closedir);
    if (!listing) {
        // Taken before the close, which could overwrite errno.
        AgentError error = errno_error();
        ::close(src_fd);
        return fail(std::move(error));
    }
    while (true) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared each round because the copying in between may leave it set.
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (!entry) {
            if (errno != 0) return fail(errno_error());
            return Unit{};
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == ".." || skipped_name(name)) continue;
        auto type = entry_type(src_fd, *entry);
        if (!type) return fail(std::move(type).error());
        std::string path = src_path + "/" + std::string(name);
        if (*type == S_IFDIR) {
            // Entries of the top directory at depth 0 are entered with 1, theirs with 2.
            if (auto copied = copy_subdirectory(src_fd, dst_fd, entry->d_name, path, depth + 1); !copied) return copied;
        } else if (*type == S_IFREG) {
            if (auto copied = copy_file(src_fd, dst_fd, entry->d_name, path); !copied) return copied;
        } else if (*type == S_IFLNK) {
            // A link ends the whole copy instead of being skipped. Pipes, sockets and devices
            // match no branch and are passed over.
            return agent_fail("Quillbay dependency contains a symlink and cannot be copied safely: " + display_path(path), 2);
        }
    }
}

bool path_exists(const std::string& path) { return static_cast<bool>(status_of(path, false)); }

// Reports through the error code instead of throwing. A path that does not exist counts as
// success, so cleanup also works when the stage was never made.
Status<std::error_code> remove_tree(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) return fail(error);
    return Unit{};
}

// The steps after the staging directory exists; their failure leaves it
// for the caller to remove.
AgentStatus fill_and_place(const std::string& sdk, const std::string& stage, const std::string& dest) {
    if (auto copied = copy_dependency_tree(sdk, stage, 0); !copied) return copied;
    // Written after the copy and before the rename, so the tree appears at its destination with
    // the marker already in it.
    std::string marker = stage + "/" + std::string(kManagedMarker);
    if (auto written = write_file_atomically(marker, text_bytes("tesselkit\n"), true); !written) {
        return agent_fail(std::move(written).error(), 5);
    }
    // The old tree is touched only once the new one is fully staged, so a failed copy leaves it as
    // it was.
    if (path_exists(dest)) {
        auto marked = status_of(dest + "/" + std::string(kManagedMarker), false);
        if (!marked || !S_ISREG(marked->st_mode)) {
            return agent_fail("Refusing to replace unmanaged quillbay-image/tesselkit content.", 2);
        }
        if (auto removed = remove_tree(dest); !removed) return fail(io_error_to_agent_error(removed.error().value()));
    }
    // A directory cannot be renamed over one that has content, hence the removal above. Stage and
    // destination share a parent directory.
    if (::rename(stage.c_str(), dest.c_str()) != 0) return fail(errno_error());
    return Unit{};
}

}  // namespace

AgentStatus copy_dependency_tree(const std::string& src, const std::string& dst, size_t depth) {
    if (depth >= kDependencyCopyDepthLimit) return fail(depth_error());
    if (int error = make_directories(dst)) return fail(io_error_to_agent_error(error));
    // Opened without O_NOFOLLOW, so the top directory may itself be reached through a link, unlike
    // the entries inside it.
    int from = ::open(src.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (from < 0) return fail(errno_error());
    FileDescriptor from_dir(from);
    int to = ::open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (to < 0) return fail(errno_error());
    FileDescriptor to_dir(to);
    return copy_entries(from_dir.release(), src, to_dir.get(), depth);
}

AgentStatus stage_quillbay_sdk(const std::string& root, const std::string& sdk) {
    auto image = make_project_directory(root, "quillbay-image");
    if (!image) return fail(std::move(image).error());
    std::string dest = *image + "/tesselkit";
    std::string stage = *image + "/.tesselkit-stage-" + std::to_string(::getpid());
    // Returns before the cleanup below, so a stage this call did not make is not removed.
    if (path_exists(stage)) return agent_fail("Quillbay Tesselkit staging path already exists.", 5);
    auto placed = fill_and_place(sdk, stage, dest);
    // Left behind, a stage would make the next run's tree look changed.
    if (!placed) (void)remove_tree(stage);
    // The outcome of the placing is returned even if removing the stage failed, so the first error
    // is the one reported.
    return placed;
}

}  // namespace zorv
