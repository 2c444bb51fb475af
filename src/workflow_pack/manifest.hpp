#pragma once
// A workflow pack's `zorv-pack.yaml`: the records it is read into and the
// validation every manifest passes before the registry accepts its pack.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace zorv {

struct CommandDef {
    std::string name;  // nested words are separated by single blanks
    std::string summary;
    std::string entry;
    bool safe = false;
    bool writes_files = false;
    bool runs_processes = false;
    bool requires_network = false;
};

struct DoctorProfileDef {
    std::string name;
    std::string entry;
    std::string summary;
};

struct Contributions {
    std::vector<DoctorProfileDef> doctor_profiles;
};

struct PackManifest {
    std::string id;
    std::string namespace_name;  // the YAML key is "namespace"
    std::string name;
    std::string version;
    std::string description;
    std::vector<CommandDef> commands;
    Contributions contributes;
};

// Where a pack came from; only BuiltIn against the rest changes behaviour.
enum class PackSource : uint8_t { BuiltIn = 0, Project = 1, User = 2, PackPath = 3 };

struct LoadedPack {
    PackManifest manifest;
    std::string dir;  // as the caller passed it
    PackSource source = PackSource::Project;
};

struct PackDiscoveryError {
    std::string path;  // the manifest file, or a scanned directory
    std::string message;
    std::string display() const { return path + ": " + message; }
};

// Reads and validates manifest text; reserved-name checks are off only for
// the compiled-in doctor manifest.
Result<PackManifest, std::string> parse_pack_manifest(std::string_view text, bool check_reserved);

// Reads `zorv-pack.yaml` at the top of `dir`, reserved names checked.
Result<LoadedPack, PackDiscoveryError> load_pack_dir(const std::string& dir, PackSource source);

}  // namespace zorv
