#pragma once
// Finding the agent project a command works on (upward from a directory,
// never past the Git repository's root) and turning the project-relative
// paths of its manifest into checked canonical paths.
#include <optional>
#include <string>
#include <string_view>

#include "agent_project/agent_error.hpp"

namespace zorv {

// The working directory, or the operating system's text (5).
AgentResult<std::string> current_directory();

// The nearest directory at or above `path` with an entry ".git".
std::optional<std::string> find_git_root(const std::string& path);

// The canonical root of the nearest project, or the not-found error (2).
AgentResult<std::string> find_agent_project_root(const std::string& start);

// The canonical path of `relative` beneath the canonical `root`, which must
// be a regular file (`require_file`) or a directory; else one of four
// messages quoting `relative` (2).
AgentResult<std::string> resolve_project_path(const std::string& root, std::string_view relative, bool require_file);

// root/relative made a directory with its missing parents, one component
// at a time, each of which must resolve beneath the canonical `root`: a
// planted link must not send the tooling's own files out of the project.
// The escape message (2), or the operating system's text (5).
AgentResult<std::string> make_project_directory(const std::string& root, std::string_view relative);

// The path without its last component, lexically; none when nothing is
// left (the file-system root, or a single relative name).
std::optional<std::string> parent_of(const std::string& path);

// root + "/" + relative, as the manifest's paths are joined.
std::string join_project_path(const std::string& root, std::string_view relative);

}  // namespace zorv
