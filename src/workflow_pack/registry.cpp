// Building the workflow-pack registry: the built-in pack first, then the
// packs on disk in a fixed order; every problem becomes a warning.
#include "workflow_pack/registry.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include "builtins/numbers.hpp"
#include "builtins/reserved_names.hpp"
#include "files/plain_io.hpp"
#include "process/env.hpp"
#include "support/utf8_text.hpp"
#include "workflow_pack/builtin_pack.hpp"

namespace zorv {

namespace {

// A row is matched by exact command name. The handler is a plain function pointer, which lets the
// table below be constexpr; a lambda with captures would not fit.
struct BuiltinHandlerRow {
    std::string_view command;
    Result<DoctorReport, std::string> (*handler)(const PackCommandContext&);
};

// The fixed table of in-process handlers of the built-in pack.
constexpr BuiltinHandlerRow kBuiltinHandlers[] = {{"doctor", builtin_doctor_handler}};

// Paths stay as the caller gave them: messages show them so.
std::string join_path(const std::string& dir, std::string_view name) {
    // An empty `dir` gives the bare name, a relative path; adding "/" there would point at the
    // file system root. "/" and "x" give "/x", not "//x".
    if (dir.empty() || dir.back() == '/') return dir + std::string(name);
    return dir + "/" + std::string(name);
}

// Links are followed; a path that cannot be examined counts as absent.
bool is_directory(const std::string& path) {
    auto status = status_of(path, true);
    return status && S_ISDIR(status->st_mode);
}

// The compiled-in pack; what registered before a failure stays.
Status<std::string> register_builtin_pack(WorkflowPackRegistry& registry) {
    // The pack entry goes in first, then the commands, then the doctor profiles. The first failure
    // ends the function, and load() turns its message into a single warning.
    auto loaded = load_builtin_doctor_manifest();
    if (!loaded) return fail(std::move(loaded).error());
    const PackManifest& manifest = loaded->manifest;
    // Entered before the commands because register_external_pack looks here for a BuiltIn owner:
    // the namespace stays reserved even if a command below fails.
    registry.packs[manifest.namespace_name] =
        PackEntry{manifest.id, manifest.name, manifest.description, manifest.version, PackSource::BuiltIn};
    for (const CommandDef& command : manifest.commands) {
        // The manifest and kBuiltinHandlers must agree. A declared command without a row stops the
        // registration before its entry is made, and later commands and profiles are not reached,
        // so a new built-in command needs a row as well.
        const BuiltinHandlerRow* row = nullptr;
        for (const auto& candidate : kBuiltinHandlers) {
            if (candidate.command == command.name) row = &candidate;
        }
        if (!row) {
            return fail("Built-in pack '" + manifest.id + "' declares command '" + command.name +
                        "' but no handler was provided.");
        }
        auto added = register_pack_command(registry, manifest.namespace_name, command, manifest.id,
                                           PackSource::BuiltIn, true, loaded->pack_dir, BuiltinHandler(row->handler));
        if (!added) return added;
    }
    for (const DoctorProfileDef& profile : manifest.contributes.doctor_profiles) {
        auto added = register_doctor_profile(registry, profile, manifest.id, PackSource::BuiltIn, loaded->pack_dir);
        if (!added) return added;
    }
    return Unit{};
}

// One discovered pack; external packs never displace the built-in one.
Status<std::string> register_external_pack(WorkflowPackRegistry& registry, const LoadedPack& pack) {
    // Both refusals below come before the registry is touched, so a pack turned away by them
    // leaves nothing behind. A failure in the loops further down keeps what the pack had already
    // registered.
    const PackManifest& manifest = pack.manifest;
    if (reserved_list_contains(reserved_names().first_party_pack_ids, manifest.id)) {
        return fail("Pack '" + manifest.id +
                    "' uses a first-party reserved pack id. External packs cannot self-identify as first-party.");
    }
    // A namespace held by the built-in pack is closed, but one held by another external pack is
    // not: two external packs may put different commands in the same namespace.
    auto existing = registry.packs.find(manifest.namespace_name);
    if (existing != registry.packs.end() && existing->second.source == PackSource::BuiltIn) {
        return fail("Pack '" + manifest.id + "' claims namespace '" + manifest.namespace_name +
                    "' which is already reserved by built-in pack '" + existing->second.id +
                    "'. External packs cannot override built-in namespaces.");
    }
    registry.packs[manifest.namespace_name] =
        PackEntry{manifest.id, manifest.name, manifest.description, manifest.version, pack.source};
    for (const CommandDef& command : manifest.commands) {
        // External commands carry no handler and `builtin` false; `pack.dir` and the command's
        // entry are kept for running them.
        auto added = register_pack_command(registry, manifest.namespace_name, command, manifest.id, pack.source, false,
                                           pack.dir, std::nullopt);
        if (!added) return added;
    }
    for (const DoctorProfileDef& profile : manifest.contributes.doctor_profiles) {
        auto added = register_doctor_profile(registry, profile, manifest.id, pack.source, pack.dir);
        if (!added) return added;
    }
    return Unit{};
}

// A missing root is no warning: most projects have no packs.
void scan_into(const std::string& root, PackSource source, ScannedPacks& found) {
    if (!is_directory(root)) return;
    ScannedPacks scanned = scan_pack_root(root, source);
    // Appending keeps the order of the scans, which later decides name clashes because the first
    // registration of a command or profile stays.
    for (auto& pack : scanned.packs) found.packs.push_back(std::move(pack));
    for (auto& error : scanned.errors) found.errors.push_back(std::move(error));
}

// Each ':'-separated piece of ZORV_PACK_PATH, trimmed, is one pack directory.
void read_pack_path(ScannedPacks& found) {
    std::optional<std::string> value = env_get("ZORV_PACK_PATH");
    // An unset variable, or one that is not valid UTF-8, adds no packs and no warning.
    if (!value || !is_valid_utf8(*value)) return;
    // `rest` is a view into `value`, which must therefore live, unchanged, until the loop ends.
    std::string_view rest = *value;
    for (;;) {
        size_t colon = rest.find(':');
        // Without a further colon, substr(0, npos) takes all that is left. " a ::b" yields "a", ""
        // and "b"; the empty piece is skipped below, and so, without a warning, is a piece that is
        // no directory.
        std::string piece(trim_unicode_space(rest.substr(0, colon)));
        if (!piece.empty() && is_directory(piece)) {
            auto loaded = load_pack_dir(piece, PackSource::PackPath);
            if (loaded) {
                found.packs.push_back(std::move(*loaded));
            } else {
                found.errors.push_back(std::move(loaded).error());
            }
        }
        // Tested after the piece is handled, so the last one is not lost. It must also precede the
        // next line: npos + 1 wraps to 0, nothing would be removed and the loop would not end.
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace

// Adds one command under the pair of namespace and command name. The first holder keeps the key,
// and a failure leaves the registry as it was. `packs` is not consulted, so the namespace checks
// belong to the caller.
Status<std::string> register_pack_command(WorkflowPackRegistry& registry, const std::string& namespace_name,
                                          const CommandDef& command, const std::string& pack_id, PackSource source,
                                          bool builtin, const std::string& pack_dir,
                                          std::optional<BuiltinHandler> handler) {
    auto key = std::make_pair(namespace_name, command.name);
    auto existing = registry.commands.find(key);
    if (existing != registry.commands.end()) {
        std::string which = "Command '" + namespace_name + "." + command.name + "' is already registered by ";
        // The wording about built-in commands applies when an external newcomer meets a built-in
        // holder; any other clash, also one inside a single pack, names the holding pack.
        if (!builtin && existing->second.builtin) {
            return fail(which + "built-in pack '" + existing->second.pack_id +
                        "'. External packs cannot override built-in commands.");
        }
        return fail(which + "pack '" + existing->second.pack_id + "'.");
    }
    // `key` is moved from here, so the entry takes its names from the parameters instead.
    registry.commands.emplace(std::move(key), CommandEntry{namespace_name, command.name, pack_id, command.summary,
                                                           pack_dir, command.entry, std::move(handler), builtin, source});
    return Unit{};
}

// Profiles are keyed by name alone, without a namespace: if two packs in different namespaces both
// contribute "db", the second is refused. As with commands, the first holder stays and a failure
// changes nothing.
Status<std::string> register_doctor_profile(WorkflowPackRegistry& registry, const DoctorProfileDef& profile,
                                            const std::string& pack_id, PackSource source,
                                            const std::string& pack_dir) {
    auto existing = registry.profiles.find(profile.name);
    if (existing != registry.profiles.end()) {
        std::string which = "Doctor profile '" + profile.name + "' is already registered by ";
        if (source != PackSource::BuiltIn && existing->second.source == PackSource::BuiltIn) {
            return fail(which + "built-in pack '" + existing->second.pack_id +
                        "'. External packs cannot override built-in profiles.");
        }
        return fail(which + "pack '" + existing->second.pack_id + "'.");
    }
    registry.profiles.emplace(profile.name,
                              DoctorProfileEntry{profile.name, pack_id, profile.entry, profile.summary, pack_dir, source});
    return Unit{};
}

// Loads each subdirectory of `root`, tagging the packs with `source`. A root that cannot be opened
// gives one error and no packs. The packs come in readdir order, which is not sorted.
ScannedPacks scan_pack_root(const std::string& root, PackSource source) {
    ScannedPacks found;
    DIR* listing = ::opendir(root.c_str());
    if (listing == nullptr) {
        found.errors.push_back({root, "Failed to read directory: " + io_error_text(errno)});
        return found;
    }
    while (dirent* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        // Both are directories: "." would load the root itself as a pack and ".." its parent.
        if (name == "." || name == "..") continue;
        std::string path = join_path(root, name);
        // Plain files beside the packs are passed over without an error, while a link to a
        // directory is read like a directory.
        if (!is_directory(path)) continue;
        auto loaded = load_pack_dir(path, source);
        if (loaded) {
            found.packs.push_back(std::move(*loaded));
        } else {
            // A pack that fails to load is recorded and the scan goes on, so it does not hide its
            // neighbours.
            found.errors.push_back(std::move(loaded).error());
        }
    }
    ::closedir(listing);
    return found;
}

// The built-in pack must be registered first, since the checks on external packs compare against
// what is already there. Its failure is a warning too, and the external packs are still read.
WorkflowPackRegistry WorkflowPackRegistry::load(const std::string& dir) {
    WorkflowPackRegistry registry;
    if (auto builtin = register_builtin_pack(registry); !builtin) {
        registry.warnings.push_back("Built-in pack registration error: " + builtin.error());
    }
    ScannedPacks found;
    // Project packs come before the user's and those before ZORV_PACK_PATH's. When two of them
    // declare the same command or profile, the earlier one keeps it and the later pack gets a
    // warning.
    scan_into(join_path(dir, ".zorv/packs"), PackSource::Project, found);
    std::optional<std::string> home = env_get("HOME");
    if (home && is_valid_utf8(*home)) scan_into(join_path(*home, ".zorv/packs"), PackSource::User, found);
    read_pack_path(found);
    // All places are searched before any external pack is registered, so discovery warnings
    // precede registration warnings.
    for (const PackDiscoveryError& error : found.errors) registry.warnings.push_back("Pack discovery: " + error.display());
    for (const LoadedPack& pack : found.packs) {
        if (auto added = register_external_pack(registry, pack); !added) {
            registry.warnings.push_back("Failed to register pack '" + pack.manifest.id + "' (namespace '" +
                                        pack.manifest.namespace_name + "'): " + added.error());
        }
    }
    return registry;
}

// The pointers lead into `profiles`, in byte-wise order of name. The registry must outlive the
// list; a list taken from a temporary registry would dangle.
std::vector<const DoctorProfileEntry*> WorkflowPackRegistry::list_doctor_profiles() const {
    std::vector<const DoctorProfileEntry*> list;
    for (const auto& [name, entry] : profiles) list.push_back(&entry);
    return list;
}

// Gives nullptr for an unknown pair; otherwise a pointer into `commands`, valid as long as the
// registry keeps that entry.
const CommandEntry* WorkflowPackRegistry::find_command(const std::string& namespace_name,
                                                       const std::string& command) const {
    auto found = commands.find(std::make_pair(namespace_name, command));
    return found == commands.end() ? nullptr : &found->second;
}

}  // namespace zorv
