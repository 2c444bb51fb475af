/*
 * Walks up the directory tree to find a project and turns project-relative paths into checked
 * ones. The root search canonicalises its start first, then climbs with parent_of until it meets a
 * manifest, the Git root or the top of the file system. The two functions that take a root compare
 * canonical results against it, so callers must pass a root that is already canonical, such as the
 * one the search returns. Nothing is cached, and each call asks the file system again.
 */
#include "agent_project/discovery.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "files/confined_path.hpp"
#include "files/plain_io.hpp"

namespace zorv {

namespace {

constexpr std::string_view kNotFound =
    "No Agent Project found; expected agent.project.json in this directory or a parent before the Git boundary.";

bool is_regular_file(const std::string& path) {
    auto status = status_of(path, true);
    return status && S_ISREG(status->st_mode);
}

// Compares whole components, so "a/../b" is refused while "a..b" passes. The loop condition admits
// start == size, which makes the empty part after a trailing slash end the loop normally.
bool has_escaping_component(std::string_view relative) {
    size_t start = 0;
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        std::string_view part = relative.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (part == "..") return true;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return false;
}

}  // namespace

// Trailing and doubled slashes are skipped on both sides of the cut: "/a/b//" gives "/a", "/a"
// gives "/", and "/" gives none, which is what ends the upward walks.
std::optional<std::string> parent_of(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return std::nullopt;
    size_t slash = path.rfind('/', end);
    if (slash == std::string::npos) return std::nullopt;
    size_t keep = path.find_last_not_of('/', slash);
    return keep == std::string::npos ? std::string("/") : path.substr(0, keep + 1);
}

std::string join_project_path(const std::string& root, std::string_view relative) {
    if (relative.empty()) return root;
    if (root.ends_with('/')) return root + std::string(relative);
    return root + "/" + std::string(relative);
}

AgentResult<std::string> current_directory() {
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) return fail(io_error_to_agent_error(errno));
    return std::string(cwd.get());
}

// Only the existence of the entry is tested, not its kind, so the plain ".git" file of a Git
// worktree marks a root as well as a directory does.
std::optional<std::string> find_git_root(const std::string& path) {
    std::optional<std::string> cur = path;
    while (cur) {
        if (status_of(join_project_path(*cur, ".git"), true)) return cur;
        cur = parent_of(*cur);
    }
    return std::nullopt;
}

AgentResult<std::string> find_agent_project_root(const std::string& start) {
    auto canonical = canonical_path(start);
    if (!canonical) return fail(io_error_to_agent_error(canonical.error()));
    std::optional<std::string> boundary = find_git_root(*canonical);
    std::optional<std::string> cur = *canonical;
    while (cur) {
        // The manifest is tested before the boundary, so a project at the repository root itself
        // is found. From /w/repo/a with /w/repo/.git the walk tests a, then repo, and stops
        // without looking in /w. Without a repository it goes on to "/".
        if (is_regular_file(join_project_path(*cur, "agent.project.json"))) return std::move(*cur);
        // Canonical paths have one spelling, so text equality is component equality.
        if (boundary && *cur == *boundary) break;
        cur = parent_of(*cur);
    }
    return agent_fail(std::string(kNotFound), 2);
}

AgentResult<std::string> resolve_project_path(const std::string& root, std::string_view relative, bool require_file) {
    std::string quoted(relative);
    auto escapes = [&] { return agent_fail("Agent Project path escapes the project: " + quoted, 2); };
    // This textual check runs before any file is looked up, so an escaping path gets the escape
    // message even when its target doesn't exist.
    if (relative.starts_with('/') || has_escaping_component(relative)) return escapes();
    auto canonical = canonical_path(join_project_path(root, relative));
    if (!canonical) return agent_fail("Referenced path is missing: " + quoted, 2);
    // Text alone can't reveal a link that leads elsewhere; only the canonical path shows where the
    // name really ends.
    if (!path_is_beneath(*canonical, root)) return escapes();
    auto status = status_of(*canonical, true);
    if (require_file && !(status && S_ISREG(status->st_mode))) {
        return agent_fail("Referenced path is not a file: " + quoted, 2);
    }
    if (!require_file && !(status && S_ISDIR(status->st_mode))) {
        return agent_fail("Referenced path is not a directory: " + quoted, 2);
    }
    return std::move(*canonical);
}

AgentResult<std::string> make_project_directory(const std::string& root, std::string_view relative) {
    std::string path = root;
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        path += '/';
        path.append(relative.substr(start, end - start));
        start = end + 1;
        // An existing entry is accepted here whatever it is, and the checks below decide whether
        // it will do. They must pass before the next component is created, or a link in the middle
        // could make mkdir work outside the root.
        if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return fail(io_error_to_agent_error(errno));
        auto canonical = canonical_path(path);
        if (!canonical) return fail(io_error_to_agent_error(canonical.error()));
        if (!path_is_beneath(*canonical, root)) {
            return agent_fail("Agent Project path escapes the project: " + std::string(relative), 2);
        }
        auto status = status_of(*canonical, true);
        if (!status) return fail(io_error_to_agent_error(status.error()));
        if (!S_ISDIR(status->st_mode)) return fail(io_error_to_agent_error(ENOTDIR));
    }
    // This is the joined spelling, not the canonical one, so links that stay inside the root
    // remain in the returned path.
    return path;
}

}  // namespace zorv
