#pragma once
// Every workflow pack visible to one command run: the compiled-in doctor
// pack and the packs found on disk, indexed by namespace, command and
// profile name. Built anew by each command; problems become warnings.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doctor/check_report.hpp"
#include "support/result.hpp"
#include "workflow_pack/context.hpp"
#include "workflow_pack/manifest.hpp"

namespace zorv {

struct PackEntry {
    std::string id;
    std::string name;
    std::string description;
    std::string version;
    PackSource source = PackSource::Project;
};

struct CommandEntry {
    std::string namespace_name;
    std::string name;
    std::string pack_id;
    std::string summary;
    std::string pack_dir;
    std::string entry;
    std::optional<BuiltinHandler> handler;
    bool builtin = false;
    PackSource source = PackSource::Project;
};

struct DoctorProfileEntry {
    std::string name;
    std::string pack_id;
    std::string entry;
    std::string summary;
    std::string pack_dir;
    PackSource source = PackSource::Project;
};

struct WorkflowPackRegistry {
    // std::map on std::string orders keys byte-wise.
    std::map<std::string, PackEntry> packs;
    std::map<std::pair<std::string, std::string>, CommandEntry> commands;
    std::map<std::string, DoctorProfileEntry> profiles;
    std::vector<std::string> warnings;

    // The packs of `dir`/.zorv/packs, the user's and ZORV_PACK_PATH's, after
    // the built-in one; never fails as a whole.
    static WorkflowPackRegistry load(const std::string& dir);

    std::vector<const DoctorProfileEntry*> list_doctor_profiles() const;

    // Exact lookup, no trimming or case folding.
    const CommandEntry* find_command(const std::string& namespace_name, const std::string& command) const;

    // The namespace's command names, joined by ", "; "(none)" when it has none.
    std::string command_names(const std::string& namespace_name) const;

    // Runs one registered command, in-process or as a child.
    Result<DoctorReport, std::string> run_command(const std::string& namespace_name, const std::string& command,
                                                  const PackCommandContext& context) const;

    // Runs one contributed doctor profile as a child.
    Result<DoctorReport, std::string> run_doctor_profile(const std::string& name,
                                                         const std::vector<std::string>& args) const;
};

Status<std::string> register_pack_command(WorkflowPackRegistry& registry, const std::string& namespace_name,
                                          const CommandDef& command, const std::string& pack_id, PackSource source,
                                          bool builtin, const std::string& pack_dir,
                                          std::optional<BuiltinHandler> handler);

Status<std::string> register_doctor_profile(WorkflowPackRegistry& registry, const DoctorProfileDef& profile,
                                            const std::string& pack_id, PackSource source,
                                            const std::string& pack_dir);

struct ScannedPacks {
    std::vector<LoadedPack> packs;
    std::vector<PackDiscoveryError> errors;
};

// Every directory directly below `root` is read as a pack.
ScannedPacks scan_pack_root(const std::string& root, PackSource source);

// The answer to a namespace no pack declares: where the commands and the
// workflow packs really are.
std::string unknown_namespace_message(const std::string& namespace_name);

// Runs an entry that no handler serves, under the pack-command limits.
Result<DoctorReport, std::string> run_external_pack_command(const CommandEntry& entry,
                                                            const std::vector<std::string>& args);

}  // namespace zorv
