#pragma once
// The files that hold credentials (.env.local, the test store): read
// through one descriptor opened without following a final symbolic link,
// so the kind and mode judged are those of the file read, and replaced
// whole through a private staging file beside them.
#include <optional>
#include <string>
#include <string_view>

#include "agent_project/agent_error.hpp"
#include "files/plain_io.hpp"

namespace zorv {

// The file's UTF-8 text, or nothing when the path cannot be examined (absent,
// a dangling link). A symbolic link is "Refusing symlinked {label}." (2);
// with `must_be_private`, a mode granting group or others anything is
// "{path} must be private (chmod 600) before Zorv will read it." (1);
// other failures are the system's text (5).
AgentResult<std::optional<std::string>> read_credential_file(const std::string& path, std::string_view label,
                                                             bool must_be_private);

// The exclusive advisory lock (flock) on "{path}.lock" beside a credential
// file, created 0600 with its missing folders; held while the result lives.
// Every read-modify-write of the file holds it, so two writers at once each
// keep the other's entry. A link at the lock's name is refused (2).
AgentResult<FileDescriptor> lock_credential_file(const std::string& path);

// Replaces `path` with `content`: written to ".zorv-credential-{pid}.tmp"
// beside it (mode 0600), synced, renamed over it. The staging file never
// outlives a failure; the target changes only by the final rename.
AgentStatus write_credential_file(const std::string& path, std::string_view content);

}  // namespace zorv
