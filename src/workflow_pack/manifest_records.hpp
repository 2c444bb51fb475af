#pragma once
// Reading the YAML node arena of a `zorv-pack.yaml` into its records:
// known keys by exact bytes, unknown ones skipped, each field once, the
// required ones present, scalars taken as written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "builtins/yaml_tree.hpp"
#include "support/result.hpp"
#include "workflow_pack/manifest.hpp"

namespace zorv {

// The root of `tree` (an empty stream reads as an empty mapping).
Result<PackManifest, std::string> read_pack_manifest_map(const YamlTree& tree);

Result<CommandDef, std::string> read_command_def_map(const YamlTree& tree, uint32_t node, const std::string& path);
Result<Contributions, std::string> read_contributions(const YamlTree& tree, uint32_t node, const std::string& path);
Result<DoctorProfileDef, std::string> read_doctor_profile_def(const YamlTree& tree, uint32_t node,
                                                              const std::string& path);

// The index of the field a key names in its record's table, or nothing.
std::optional<size_t> pack_manifest_key(std::string_view key);
std::optional<size_t> command_def_key(std::string_view key);
std::optional<size_t> contributions_key(std::string_view key);
std::optional<size_t> doctor_profile_def_key(std::string_view key);

}  // namespace zorv
