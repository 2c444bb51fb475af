#pragma once
// Installed packages of a project: the project root is the nearest
// directory holding vantry.toml or vantry.lock, and vantry.lock lists the
// packages installed beneath its vantry_packages folder. Every failure
// gives no root or a shorter list; nothing is reported.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

struct VantryLockPackage {
    std::string name;
    std::string dir;  // canonical install directory
};

// The canonical directory of the nearest enclosing project.
std::optional<std::string> find_package_root(std::string_view start);

// The canonical directory a lock entry's install path names: exactly
// "vantry_packages/<one plain name>", a directory whose canonical form lies
// beneath the canonical packages folder; none otherwise.
std::optional<std::string> locked_install_dir(std::string_view packages_dir, std::string_view canonical_packages_dir,
                                              std::string_view install_path);

// Canonical install directories of the packages locked for the project
// around `base`, ordered by name (bytes), first of equal names kept.
std::vector<std::string> installed_package_dirs(std::string_view base);

// installed_package_dirs of each base in order, concatenated.
std::vector<std::string> package_dirs_for_bases(const std::vector<std::string>& bases);

// The process's working directory, or "." when it cannot be read.
std::string current_dir_or_dot();

// True exactly when ZORV_ISOLATED_IMPORTS is "1".
bool isolated_imports_enabled();

}  // namespace zorv
