#pragma once
// Putting the installed tesselkit package into the project's Quillbay
// image: a bounded tree copy that refuses links and oversized files, made
// in a staging directory beside the image's copy and moved over it with one
// rename, so the image never holds half a package.
#include <cstddef>
#include <cstdint>
#include <string>

#include "agent_project/agent_error.hpp"

namespace zorv {

// A directory at this depth below the copied root (the root is 0) is refused.
inline constexpr size_t kDependencyCopyDepthLimit = 25;
// The largest regular file copied.
inline constexpr uint64_t kDependencyFileSizeLimit = 16777216;

// Copies `src` into `dst` (created with its missing parents): directories,
// and regular files with their permission bits; ".git", "target" and
// ".vantry_tmp" are left out, other special files skipped. A symbolic link,
// a file over the limit or a tree too deep stops the copy (2); input/output
// failures give the operating system's text (5).
AgentStatus copy_dependency_tree(const std::string& src, const std::string& dst, size_t depth);

// root/quillbay-image/tesselkit becomes a marked copy of `sdk`, replacing
// only a copy this tooling made before. A failed staging removes its own
// staging directory.
AgentStatus stage_quillbay_sdk(const std::string& root, const std::string& sdk);

}  // namespace zorv
