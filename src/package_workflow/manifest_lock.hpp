#pragma once
// The project's package files: the manifest zorv.toml and the lock file
// zorv.lock, read from and written to text. Nothing here touches a file;
// every failure is a complete message line for the caller to print.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

struct PackageMetadata {
    std::string name;     // as written, not trimmed
    std::string version;  // free text, as written
};

// Dependency name to version requirement, in ascending byte order.
using DependencyTable = std::map<std::string, std::string>;

struct ZorvManifest {
    PackageMetadata package;
    DependencyTable dependencies;
};

struct ZorvLockfile {
    uint32_t schema_version = 1;
    PackageMetadata package;
    DependencyTable dependencies;

    // The lock file that belongs to a manifest: a copy under schema 1.
    static ZorvLockfile from_manifest(const ZorvManifest& manifest);
};

Result<ZorvManifest, std::string> read_manifest(std::string_view text);
Result<std::string, std::string> render_manifest(const ZorvManifest& manifest);
std::string render_new_manifest(std::string_view name);
Result<std::string, std::string> add_manifest_dependency(std::string_view text, std::string_view name,
                                                         std::string_view requirement);

Result<ZorvLockfile, std::string> parse_lockfile(std::string_view text);
Result<std::string, std::string> render_lockfile(const ZorvLockfile& lockfile);
// Nothing when the lock file matches the manifest, else why not.
std::optional<std::string> check_lockfile_current(const ZorvManifest& manifest, const ZorvLockfile& lockfile);

}  // namespace zorv
