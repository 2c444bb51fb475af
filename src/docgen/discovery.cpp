// Source discovery: walk the root through directory handles without
// following links, cap the file count, pick each file's adapter by
// extension, then apply the language filter, the size limit and the UTF-8
// check.
#include "docgen/discovery.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "docgen/adapter.hpp"
#include "files/confined_path.hpp"
#include "files/plain_io.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

std::string quoted_failure(std::string_view what, std::string_view path, std::string_view reason) {
    return std::string(what) + " '" + display_path(path) + "': " + std::string(reason);
}

// realpath, with the errno of a failure.
Result<std::string, int> canonical_path(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return fail(errno);
    return std::string(resolved.get());
}

std::string join_path(std::string_view dir, std::string_view name) {
    std::string joined(dir);
    if (joined.empty() || joined.back() != '/') joined.push_back('/');
    joined.append(name);
    return joined;
}

// `path` lies beneath `root`, both canonical.
std::string relative_to_root(std::string_view path, std::string_view root) {
    if (path == root) return ".";
    std::string_view rest = path.substr(root.size());
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    return std::string(rest);
}

// The part of the final name after its last dot; none for a name without
// a dot, a name whose only dot leads, or an extension that is not UTF-8.
std::optional<std::string_view> file_extension(std::string_view path) {
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string_view extension = name.substr(dot + 1);
    if (!is_valid_utf8(extension)) return std::nullopt;
    return extension;
}

// The walk holds a descriptor per level: a chain deeper than the soft
// limit on open files raises it to the hard one instead of failing.
bool raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return false;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// A new descriptor from `open`, tried once more past a raised limit.
template <class Open>
int new_descriptor(Open open) {
    int fd = open();
    if (fd < 0 && errno == EMFILE && raise_open_file_limit()) fd = open();
    return fd;
}

// A subdirectory through its parent's descriptor, never through a link.
int open_child_directory(int parent, const std::string& name) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    return new_descriptor([&] { return ::openat(parent, name.c_str(), kFlags); });
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Names of the entries of the open directory other than "." and "..",
// sorted. The listing reads a duplicate, so `dir_fd` stays for openat.
Result<std::vector<std::string>, std::string> read_entry_names(int dir_fd, const std::string& dir) {
    int listing = new_descriptor([&] { return ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0); });
    std::unique_ptr<DIR, DirCloser> stream(listing < 0 ? nullptr : ::fdopendir(listing));
    if (!stream) {
        int error = errno;
        if (listing >= 0) ::close(listing);
        return fail(quoted_failure("failed to read directory", dir, os_error_text(error)));
    }
    std::vector<std::string> names;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (entry == nullptr) {
            if (errno != 0) return fail("failed to access directory entry: " + os_error_text(errno));
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What one walk appends to, shared by its directories.
struct DiscoveryWalk {
    std::string_view root;
    const DiscoveryLimits& limits;
    std::vector<std::string>& files;
    std::vector<DiscoveryDiagnostic>& diagnostics;
    DiscoverySkipCounts& counts;
};

// A directory below the depth limit is reported and not read.
bool skipped_for_depth(DiscoveryWalk& walk, std::string_view dir, uint64_t level) {
    if (level <= walk.limits.max_depth) return false;
    walk.counts.max_depth += 1;
    std::string relative = relative_to_root(dir, walk.root);
    walk.diagnostics.push_back({"DOCGEN_DISCOVERY_MAX_DEPTH", relative,
                                "skipped directory '" + display_path(relative) + "' because max discovery depth (" +
                                    std::to_string(walk.limits.max_depth) + ") was exceeded"});
    return true;
}

// Each entry is looked at through its parent's descriptor, so a level
// costs the same however deep it lies; a directory is opened without
// following a link, so the path built from the names is the canonical one
// and stays beneath the root. A path too long to be used later fails here,
// where it first appears.
Status<std::string> walk_directory(DiscoveryWalk& walk, FileDescriptor dir, const std::string& dir_text,
                                   uint64_t level) {
    auto names = read_entry_names(dir.get(), dir_text);
    if (!names) return fail(std::move(names).error());
    for (const auto& name : names.value()) {
        std::string entry = join_path(dir_text, name);
        if (entry.size() >= PATH_MAX) {
            return fail(quoted_failure("failed to read metadata", entry, io_error_text(ENAMETOOLONG)));
        }
        struct stat status {};
        if (::fstatat(dir.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return fail(quoted_failure("failed to read metadata", entry, io_error_text(errno)));
        }
        if (S_ISLNK(status.st_mode)) continue;
        if (auto beneath = ensure_path_beneath_root(entry, walk.root, "docgen discovery path"); !beneath) {
            return fail(std::move(beneath).error());
        }
        if (S_ISREG(status.st_mode)) {
            walk.files.push_back(std::move(entry));
        } else if (S_ISDIR(status.st_mode) && !skipped_for_depth(walk, entry, level + 1)) {
            int child = open_child_directory(dir.get(), name);
            if (child < 0) return fail(quoted_failure("failed to read directory", entry, os_error_text(errno)));
            auto walked = walk_directory(walk, FileDescriptor(child), entry, level + 1);
            if (!walked) return walked;
        }
    }
    return Unit{};
}

bool optional_path_less(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && b;
    return path_components_less(*a, *b);
}

bool diagnostic_less(const DiscoveryDiagnostic& a, const DiscoveryDiagnostic& b) {
    if (a.code != b.code) return a.code < b.code;
    if (optional_path_less(a.path, b.path)) return true;
    if (optional_path_less(b.path, a.path)) return false;
    return a.message < b.message;
}

// One listed path through the per-file checks; adds an accepted file.
Status<std::string> admit_file(const std::string& listed, std::string_view root, const DiscoveryLimits& limits,
                               DiscoveryResult& result) {
    auto canonical = canonical_path(listed);
    if (!canonical) return fail(quoted_failure("failed to resolve source path", listed, os_error_text(canonical.error())));
    const std::string& path = canonical.value();
    if (auto beneath = ensure_path_beneath_root(path, root, "docgen source file"); !beneath) {
        return fail(std::move(beneath).error());
    }
    auto extension = file_extension(path);
    if (!extension) return Unit{};
    const DocgenLanguageAdapter* adapter = adapter_for_extension(*extension);
    if (adapter == nullptr) return Unit{};
    std::string language(adapter->name());
    if (limits.languages && std::find(limits.languages->begin(), limits.languages->end(), language) ==
                                limits.languages->end()) {
        return Unit{};
    }
    auto status = status_of(path, true);
    if (!status) return fail(quoted_failure("failed to stat source path", path, io_error_text(status.error())));
    std::string relative = relative_to_root(path, root);
    uint64_t size = static_cast<uint64_t>(status.value().st_size);
    if (size > limits.max_file_size_bytes) {
        result.skip_counts.max_file_size += 1;
        result.diagnostics.push_back({"DOCGEN_DISCOVERY_MAX_FILE_SIZE", relative,
                                      "skipped file '" + display_path(relative) + "' because size " +
                                          std::to_string(size) + " bytes exceeds max " +
                                          std::to_string(limits.max_file_size_bytes) + " bytes"});
        return Unit{};
    }
    auto opened = open_plain(path, O_RDONLY);
    if (!opened) return fail(quoted_failure("failed to read source file", path, io_error_text(opened.error())));
    FileDescriptor file(opened.value());
    auto text = read_at_most(file.get(), UINT64_MAX);
    if (!text) return fail(quoted_failure("failed to read source file", path, io_error_text(text.error())));
    if (!is_valid_utf8(text.value())) {
        result.skip_counts.invalid_encoding += 1;
        result.diagnostics.push_back({"DOCGEN_DISCOVERY_INVALID_ENCODING", relative,
                                      "skipped file '" + display_path(relative) +
                                          "' because it is not valid UTF-8 source text"});
        return Unit{};
    }
    result.languages.insert(language);
    result.files.push_back({std::move(language), path, std::move(relative), std::move(text).value()});
    return Unit{};
}

}  // namespace

// '/' orders below every other byte, which is component order for paths
// without empty components.
bool path_components_less(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        if (a[i] == '/') return true;
        if (b[i] == '/') return false;
        return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
}

Status<std::string> discover_source_tree(std::string_view root, std::string_view dir, uint64_t level,
                                         const DiscoveryLimits& limits, std::vector<std::string>& files,
                                         std::vector<DiscoveryDiagnostic>& diagnostics, DiscoverySkipCounts& counts) {
    DiscoveryWalk walk{root, limits, files, diagnostics, counts};
    if (skipped_for_depth(walk, dir, level)) return Unit{};
    std::string dir_text(dir);
    auto opened = open_plain(dir_text, O_RDONLY | O_DIRECTORY);
    if (!opened) return fail(quoted_failure("failed to read directory", dir_text, io_error_text(opened.error())));
    return walk_directory(walk, FileDescriptor(opened.value()), dir_text, level);
}

Result<DiscoveryResult, std::string> discover_sources(std::string_view root, bool input_is_file,
                                                     std::string_view input, const DiscoveryLimits& limits) {
    DiscoveryResult result;
    std::vector<std::string> listed;
    if (input_is_file) {
        listed.emplace_back(input);
    } else {
        auto walked =
            discover_source_tree(root, root, 0, limits, listed, result.diagnostics, result.skip_counts);
        if (!walked) return fail(std::move(walked).error());
        std::sort(listed.begin(), listed.end(),
                  [](const std::string& a, const std::string& b) { return path_components_less(a, b); });
    }
    if (listed.size() > limits.max_files) {
        uint64_t dropped = listed.size() - limits.max_files;
        listed.resize(limits.max_files);
        result.skip_counts.max_files += dropped;
        result.diagnostics.push_back({"DOCGEN_DISCOVERY_MAX_FILES", std::nullopt,
                                      "skipped " + std::to_string(dropped) +
                                          " files because max file discovery limit (" +
                                          std::to_string(limits.max_files) + ") was reached"});
    }
    for (const auto& path : listed) {
        auto admitted = admit_file(path, root, limits, result);
        if (!admitted) return fail(std::move(admitted).error());
    }
    std::stable_sort(result.files.begin(), result.files.end(), [](const DocgenSourceFile& a, const DocgenSourceFile& b) {
        if (a.relative_path != b.relative_path) return path_components_less(a.relative_path, b.relative_path);
        return a.language < b.language;
    });
    std::stable_sort(result.diagnostics.begin(), result.diagnostics.end(), diagnostic_less);
    return result;
}

}  // namespace zorv
