#pragma once
// Words the program keeps for itself: its command words, workflow families,
// first-party tools and generic names. Pack namespaces, package names and
// doctor profiles are checked against this one built-in configuration.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace zorv {

// The list a reserved word was found in; displayed as the list's key.
enum class ReservedNameCategory {
    CoreCommand,
    WorkflowFamily,
    FirstPartyTool,
    ReservedNamespace,
    ReservedPackageName,
    ReservedProfileName,
    BlockedAlias,
};

std::string_view category_key(ReservedNameCategory category);

struct ReservedNamesConfig {
    std::vector<std::string> core_commands;
    std::vector<std::string> workflow_families;
    std::vector<std::string> first_party_tools;
    std::vector<std::string> reserved_namespaces;
    std::vector<std::string> reserved_package_names;
    std::vector<std::string> reserved_profile_names;
    std::vector<std::string> blocked_aliases;
    std::vector<std::string> first_party_pack_ids;
};

// The configuration's text as compiled in.
std::string_view builtin_reserved_names_text();

// Parses and validates a configuration text; the error is the full message.
Result<ReservedNamesConfig, std::string> load_reserved_names(std::string_view toml_text);

// The built-in configuration, loaded on first use; a text that does not
// load is a defect of the build and stops the program.
const ReservedNamesConfig& reserved_names();

// Whether `name`, trimmed of white space, equals an entry of `list` with
// ASCII letters compared case-insensitively. An empty name never matches.
bool reserved_list_contains(const std::vector<std::string>& list, std::string_view name);

std::optional<ReservedNameCategory> classify_reserved_namespace(std::string_view name);
std::optional<ReservedNameCategory> classify_reserved_package_name(std::string_view name);

// The refusal of a reserved namespace, naming it as the caller gave it.
std::string format_reserved_namespace_error(std::string_view name, ReservedNameCategory category);

}  // namespace zorv
