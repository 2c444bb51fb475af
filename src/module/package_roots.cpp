// Package roots and the packages that vantry.lock lists.
#include "module/package_roots.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "builtins/toml_document.hpp"
#include "files/confined_path.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Finds the directories of installed packages for a set of base directories. For each base,
// find_package_root climbs to the nearest package root, installed_package_dirs reads the lock file
// there, and locked_install_dir turns each listed path into a canonical directory or drops it.
// Missing or malformed input shortens or empties the list and raises no error.
bool is_regular_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_directory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Repeated calls go from "/a/b" to "/a" to "/" and then to nullopt, which is what ends the climb
// in find_package_root.
std::optional<std::string> parent_directory(const std::string& path) {
    if (path == "/" || path.empty()) return std::nullopt;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    if (slash == 0) return std::string("/");
    return path.substr(0, slash);
}

std::optional<std::string> read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    // For an empty file this sets the fail state of out, not of in, so the function still returns
    // an empty string rather than nullopt.
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return out.str();
}

// Each accepted table of the "package" array, in file order.
std::vector<VantryLockPackage> collect_vantry_lock_packages(const toml::array& packages,
                                                           const std::string& packages_dir,
                                                           const std::string& canonical_packages_dir) {
    std::vector<VantryLockPackage> out;
    for (const toml::node& element : packages) {
        const toml::table* table = element.as_table();
        // Each check in this loop drops just the entry at hand; the remaining packages are still
        // collected.
        if (!table) continue;
        std::optional<std::string> name = (*table)["name"].value<std::string>();
        if (!name) continue;
        const toml::node* install = table->get("install_path");
        if (!install || !install->is_string()) continue;
        std::optional<std::string> dir =
            locked_install_dir(packages_dir, canonical_packages_dir, install->as_string()->get());
        if (!dir) continue;
        out.push_back({std::move(*name), std::move(*dir)});
    }
    return out;
}

}  // namespace

std::optional<std::string> locked_install_dir(std::string_view packages_dir, std::string_view canonical_packages_dir,
                                              std::string_view install_path) {
    constexpr std::string_view kPrefix = "vantry_packages/";
    if (!install_path.starts_with(kPrefix)) return std::nullopt;
    std::string_view rest = install_path.substr(kPrefix.size());
    if (rest.empty() || rest == "." || rest == "..") return std::nullopt;
    // Only a direct child is accepted: "vantry_packages/foo" passes, "vantry_packages/foo/bar"
    // does not.
    if (rest.find('/') != std::string_view::npos || rest.find('\\') != std::string_view::npos) return std::nullopt;
    std::string joined = std::string(packages_dir) + "/" + std::string(rest);
    if (!is_directory(joined)) return std::nullopt;
    auto canonical = resolve_existing_path(joined, "Vantry package path");
    if (!canonical) return std::nullopt;
    // The name test above cannot see links, so the resolved directory is compared with the
    // resolved packages directory as well.
    if (!ensure_path_beneath_root(*canonical, canonical_packages_dir, "Vantry package path")) return std::nullopt;
    return std::move(*canonical);
}

std::string current_dir_or_dot() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer)) return buffer;
    return ".";
}

bool isolated_imports_enabled() {
    const char* value = std::getenv("ZORV_ISOLATED_IMPORTS");
    // Only the exact text "1" switches isolation on; "true" or "01" leave it off.
    return value && std::string_view(value) == "1";
}

std::optional<std::string> find_package_root(std::string_view start_view) {
    std::string start(start_view);
    // A file is replaced by the directory that holds it, so callers may pass either a file or a
    // directory.
    if (is_regular_file(start)) {
        size_t slash = start.rfind('/');
        if (slash == std::string::npos) {
            start = ".";
        } else {
            start = slash == 0 ? "/" : start.substr(0, slash);
        }
    }
    // The climb cuts the path at slashes, so a relative start such as "src" is first placed under
    // the working directory.
    if (start.empty() || start.front() != '/') start = current_dir_or_dot() + "/" + start;
    auto canonical = resolve_existing_path(start, "package root");
    if (!canonical) return std::nullopt;
    std::optional<std::string> dir = std::move(*canonical);
    while (dir) {
        std::string prefix = *dir == "/" ? "" : *dir;
        // Either file marks a root. A directory with only vantry.toml therefore stops the climb,
        // and a vantry.lock further up is not considered.
        if (is_regular_file(prefix + "/vantry.toml") || is_regular_file(prefix + "/vantry.lock")) return dir;
        dir = parent_directory(*dir);
    }
    return std::nullopt;
}

std::vector<std::string> installed_package_dirs(std::string_view base) {
    if (isolated_imports_enabled()) return {};
    std::optional<std::string> root = find_package_root(base);
    if (!root) return {};
    std::string prefix = *root == "/" ? "" : *root;
    std::optional<std::string> text = read_text_file(prefix + "/vantry.lock");
    if (!text || !is_valid_utf8(*text)) return {};
    auto document = parse_toml_document(*text);
    if (!document) return {};
    const toml::array* packages = (*document)["package"].as_array();
    // A document without a "package" array counts as having no installed packages.
    if (!packages) return {};
    std::string packages_dir = prefix + "/vantry_packages";
    auto canonical_packages = resolve_existing_path(packages_dir, "Vantry package root");
    if (!canonical_packages) return {};
    std::vector<VantryLockPackage> found = collect_vantry_lock_packages(*packages, packages_dir, *canonical_packages);
    // Stability matters for repeated names: they stay in file order, so the loop below keeps the
    // entry listed first. Entries b, a (first), a (second) yield the directories of a (first) and
    // b.
    std::stable_sort(found.begin(), found.end(),
                     [](const VantryLockPackage& a, const VantryLockPackage& b) { return a.name < b.name; });
    std::vector<std::string> dirs;
    const std::string* previous = nullptr;
    for (const VantryLockPackage& package : found) {
        if (previous && *previous == package.name) continue;
        // Points into found, which must not be changed while the loop runs.
        previous = &package.name;
        dirs.push_back(package.dir);
    }
    return dirs;
}

std::vector<std::string> package_dirs_for_bases(const std::vector<std::string>& bases) {
    std::vector<std::string> out;
    for (const std::string& base : bases) {
        std::vector<std::string> dirs = installed_package_dirs(base);
        // Bases under the same package root add the same directories again; the module search
        // skips such repeats.
        out.insert(out.end(), dirs.begin(), dirs.end());
    }
    return out;
}

}  // namespace zorv
