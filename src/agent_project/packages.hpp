#pragma once
// The two kinds of packages of an agent project: the agent package inside
// the project (its manifest and the three files it names) and the Vantry
// packs installed under "vantry_packages", some of which bring external
// tools. Everything here only reads the file system.
#include <optional>
#include <string>
#include <string_view>

#include "agent_project/agent_error.hpp"

namespace zorv {

// Checks the agent package manifest at the project-relative
// `manifest_path` beneath the canonical `root`; the first problem (2).
AgentStatus validate_agent_package(const std::string& root, std::string_view manifest_path);

// root/vantry_packages/{name} when it is a directory, else the
// not-installed error (1).
AgentResult<std::string> installed_package_path(const std::string& root, std::string_view name);

// Whether a pinned tool can be found: its pack's entry script, else its
// command as a path or along PATH. Never fails.
bool external_tool_available(const std::string& root, std::string_view name, std::string_view command);

// The packages "vantry.toml" pins, name to {commit, installed, source};
// an empty object when the file cannot be read.
Json read_dependency_pins(const std::string& root);

// The text between `{key} = "` and the next double quote, first match.
std::optional<std::string> extract_quoted_value(std::string_view text, std::string_view key);

// Whether root/vantry_packages/{name} is a directory (links followed).
bool package_installed(const std::string& root, std::string_view name);

}  // namespace zorv
