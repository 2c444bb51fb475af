// Validation of a pack manifest after its records are read, and the reading
// of one pack directory.
#include "workflow_pack/manifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <set>

#include "builtins/numbers.hpp"
#include "builtins/reserved_names.hpp"
#include "builtins/yaml_tree.hpp"
#include "files/confined_path.hpp"
#include "files/plain_io.hpp"
#include "support/utf8_text.hpp"
#include "workflow_pack/manifest_records.hpp"

namespace zorv {

namespace {

// A value made only of white space is treated like a missing one throughout the validation.
bool blank(std::string_view text) { return trim_unicode_space(text).empty(); }

// [a-z][a-z0-9-]*
bool cli_safe_word(std::string_view text) {
    // The first character has stricter rules than the rest: "my-pack2" passes, while "2pack" and
    // "-pack" fail here.
    if (text.empty() || text[0] < 'a' || text[0] > 'z') return false;
    for (char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

// Lowercase words of a-z, 0-9 and '-', separated by single blanks.
bool cli_safe_command(std::string_view text) {
    // These tests leave only single blanks between words: "db migrate" passes, but two blanks
    // between the words or one at either end fail. The empty name is refused first because front()
    // and back() need a character.
    if (text.empty() || text.front() == ' ' || text.back() == ' ' || text.find("  ") != std::string_view::npos) {
        return false;
    }
    for (char c : text) {
        // Unlike in cli_safe_word, a word may start with a digit.
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == ' ')) return false;
    }
    return true;
}

// Returns the message of the first failing command, or nothing when all pass. An empty list
// passes; validate decides whether that is acceptable.
std::optional<std::string> check_commands(const PackManifest& manifest) {
    std::set<std::string> seen;
    for (const CommandDef& command : manifest.commands) {
        if (blank(command.name)) return "Each command must have a non-empty 'name'.";
        if (!cli_safe_command(command.name)) {
            return "Command name '" + command.name +
                   "' is not CLI-safe. Use lowercase letters, digits, hyphens, and spaces for nested commands.";
        }
        if (blank(command.entry)) return "Command '" + command.name + "' must have a non-empty 'entry'.";
        // Whole names are compared, so "db" and "db migrate" can stand in one manifest, while a
        // second "db" is refused.
        if (!seen.insert(command.name).second) return "Duplicate command name '" + command.name + "' in manifest.";
    }
    return std::nullopt;
}

// Profile names are single words, so the stricter word rule applies and not the one for nested
// commands.
std::optional<std::string> check_profiles(const PackManifest& manifest, bool check_reserved) {
    const ReservedNamesConfig& reserved = reserved_names();
    std::set<std::string> seen;
    for (const DoctorProfileDef& profile : manifest.contributes.doctor_profiles) {
        if (blank(profile.name)) return "Each doctor profile contribution must have a non-empty 'name'.";
        if (!cli_safe_word(profile.name)) {
            return "Doctor profile name '" + profile.name +
                   "' is not CLI-safe. Profile names must match [a-z][a-z0-9-]*.";
        }
        if (check_reserved) {
            // The lists are tried in this order, so a name that stands in both is reported under
            // reserved_profile_names. A null category means the name is free.
            const char* category = reserved_list_contains(reserved.reserved_profile_names, profile.name)
                                       ? "reserved_profile_names"
                                   : reserved_list_contains(reserved.blocked_aliases, profile.name) ? "blocked_aliases"
                                                                                                     : nullptr;
            if (category) {
                return "Doctor profile name '" + profile.name + "' is reserved by Zorv (category: " + category + ").";
            }
        }
        if (blank(profile.entry)) return "Doctor profile '" + profile.name + "' must have a non-empty 'entry'.";
        // insert reports false in second when the name is already in the set.
        if (!seen.insert(profile.name).second) {
            return "Duplicate doctor profile name '" + profile.name + "' in manifest contributions.";
        }
    }
    return std::nullopt;
}

// The checks after reading, in order; the first failure is the result.
std::optional<std::string> validate(const PackManifest& manifest, bool check_reserved) {
    if (blank(manifest.id)) return "Manifest 'id' is required and must not be empty.";
    if (blank(manifest.namespace_name)) return "Manifest 'namespace' is required and must not be empty.";
    // The form is checked before the reserved names, so the classification below sees only
    // well-formed namespaces.
    if (!cli_safe_word(manifest.namespace_name)) {
        return "Manifest 'namespace' '" + manifest.namespace_name +
               "' is not CLI-safe. Namespace must match [a-z][a-z0-9-]*.";
    }
    if (check_reserved) {
        if (auto category = classify_reserved_namespace(manifest.namespace_name)) {
            return format_reserved_namespace_error(manifest.namespace_name, *category);
        }
    }
    if (blank(manifest.name)) return "Manifest 'name' is required and must not be empty.";
    if (blank(manifest.version)) return "Manifest 'version' is required and must not be empty.";
    if (auto failed = check_commands(manifest)) return failed;
    // Either kind of content is enough: a pack with no commands but one doctor profile is valid.
    if (manifest.commands.empty() && manifest.contributes.doctor_profiles.empty()) {
        return "Manifest must declare at least one command or contribution.";
    }
    return check_profiles(manifest, check_reserved);
}

// A failed status query counts as no regular file, and so does a directory that bears the
// manifest's name.
bool is_regular_file(const std::string& path) {
    auto status = status_of(path, true);
    return status && S_ISREG(status->st_mode);
}

}  // namespace

// Text becomes a YAML tree, the tree becomes records, and the records are validated. Failures of
// the first two stages share the "Failed to parse manifest" prefix; a validation message goes out
// as it is.
Result<PackManifest, std::string> parse_pack_manifest(std::string_view text, bool check_reserved) {
    auto tree = parse_yaml_tree(text, false);
    if (!tree) return fail("Failed to parse manifest: " + tree.error());
    auto manifest = read_pack_manifest_map(*tree);
    if (!manifest) return fail("Failed to parse manifest: " + manifest.error());
    if (auto failed = validate(*manifest, check_reserved)) return fail(std::move(*failed));
    return manifest;
}

Result<LoadedPack, PackDiscoveryError> load_pack_dir(const std::string& dir, PackSource source) {
    // An empty directory gives the relative path "zorv-pack.yaml"; adding a slash there would
    // point at the filesystem root. "packs/a" gives "packs/a/zorv-pack.yaml".
    std::string path = dir.empty() || dir.back() == '/' ? dir + "zorv-pack.yaml" : dir + "/zorv-pack.yaml";
    std::string shown = display_path(path);
    // Tested before opening, so a directory without a manifest gets a message that names the
    // expected file and not a general read error.
    if (!is_regular_file(path)) {
        return fail(PackDiscoveryError{shown, "Manifest file not found; expected zorv-pack.yaml in pack directory."});
    }
    auto opened = open_plain(path, O_RDONLY);
    // An open failure is put into the same result as a read failure, so both are reported at one
    // place below.
    Result<std::string, int> text = opened ? read_descriptor(*opened) : Result<std::string, int>(fail(opened.error()));
    // Bytes that are not UTF-8 become a read error too, and so never reach the YAML parser.
    if (text && !is_valid_utf8(*text)) text = fail(kInvalidUtf8);
    if (!text) {
        return fail(PackDiscoveryError{shown, "Failed to read manifest file '" + shown + "': " + io_error_text(text.error())});
    }
    // A pack read from a directory is held to the reserved names whatever its source is.
    auto manifest = parse_pack_manifest(*text, true);
    if (!manifest) return fail(PackDiscoveryError{shown, std::move(manifest).error()});
    return LoadedPack{std::move(*manifest), dir, source};
}

}  // namespace zorv
