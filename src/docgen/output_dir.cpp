// The output directory of a docgen run: absolute, beneath a canonical
// parent that is created when missing, with a plain last name. The name is
// checked before anything is created, so a refused value leaves no trace.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>

#include "docgen/output_dir.hpp"
#include "docgen/project_outputs.hpp"
#include "files/confined_path.hpp"
#include "files/plain_io.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Uses the error-code overload of current_path, so a working directory that has been removed comes
// back as a failure text instead of an exception.
Result<std::string, std::string> current_directory() {
    std::error_code error;
    std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) return fail(os_error_text(error.value()));
    return cwd.string();
}

// Expects a single component, already split off at the last slash. "." and ".." are refused
// because the name is later joined to the resolved parent as text, where they would mean the
// parent itself or the directory above it.
bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && is_valid_utf8(name);
}

}  // namespace

// Trailing slashes and "." components go first, so "/a/b/." splits like
// "/a/b".
std::optional<SplitPath> split_last_component(std::string path) {
    // Each removal can expose another, so both are repeated until neither applies: "/a/b/./" loses
    // its slash, then "/.", and ends as "/a/b".
    while (true) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        if (path.size() >= 2 && path.ends_with("/.")) {
            path.resize(path.size() - 2);
            // "/." shrinks to nothing here; restoring "/" lets the root check below answer it.
            if (path.empty()) path = "/";
            continue;
        }
        break;
    }
    if (path == "/") return std::nullopt;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    // For "/a" the slash is at 0 and the prefix would be empty, so the parent is spelled out as
    // "/".
    std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    return SplitPath{parent, path.substr(slash + 1)};
}

Result<std::string, std::string> resolve_docgen_output_dir(std::string_view out_dir) {
    std::string absolute;
    if (out_dir.starts_with('/')) {
        absolute = std::string(out_dir);
    } else {
        auto cwd = current_directory();
        if (!cwd) return fail("failed to resolve cwd: " + cwd.error());
        // An empty value or "." ends up as the working directory itself once the split has trimmed
        // it.
        absolute = cwd.value() + "/" + std::string(out_dir);
    }
    auto split = split_last_component(absolute);
    if (!split) return fail(std::string("output directory has no parent"));
    if (!is_plain_name(split->last)) return fail(std::string("invalid output directory name"));
    if (!status_of(split->parent, true)) {
        std::error_code error;
        std::filesystem::create_directories(split->parent, error);
        // The error code decides, not the return value, which is also false when the directory
        // already exists.
        if (error) {
            return fail("failed to create output parent '" + display_path(split->parent) + "': " +
                        os_error_text(error.value()));
        }
    }
    // Resolved only now, since the parent has to exist first; the last name may still be missing
    // and is appended as text.
    auto parent = resolve_existing_path(split->parent, "docgen output parent");
    if (!parent) return fail(std::move(parent).error());
    // A root parent already ends in a slash, so "/" and "out" give "/out", not "//out".
    std::string resolved = parent.value() == "/" ? "/" + split->last : parent.value() + "/" + split->last;
    if (auto beneath = ensure_path_beneath_root(resolved, parent.value(), "docgen output directory"); !beneath) {
        return fail(std::move(beneath).error());
    }
    return resolved;
}

// A directory that does not exist yet is created by name, never through a link.
Status<std::string> check_default_output_dir(const std::string& resolved, const std::string& project_root) {
    std::string real = resolved;
    if (status_of(resolved, true)) {
        auto canonical = canonical_path(resolved);
        if (!canonical) return fail("failed to resolve output directory '" + display_path(resolved) + "': " +
                                    os_error_text(canonical.error()));
        real = std::move(*canonical);
    }
    // The project root is compared as passed in, whereas the working directory is canonicalised
    // first.
    if (path_is_beneath(real, project_root)) return Unit{};
    // Failing to find or canonicalise the working directory is no error of its own; it just leads
    // to the refusal below.
    if (auto cwd = current_directory(); cwd) {
        if (auto canonical_cwd = canonical_path(*cwd); canonical_cwd && path_is_beneath(real, *canonical_cwd)) {
            return Unit{};
        }
    }
    return fail("refusing the default output directory 'docs/generated': it resolves to '" + display_path(real) +
                "', outside the project root '" + display_path(project_root) + "'; name one with --out-dir");
}

}  // namespace zorv
