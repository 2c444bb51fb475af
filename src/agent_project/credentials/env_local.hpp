#pragma once
// The project's private `.env.local`: NAME=value lines at the project
// root, read and rewritten whole (sorted entry lines only, mode 0600).
#include <map>
#include <string>
#include <string_view>

#include "agent_project/agent_error.hpp"
#include "agent_project/provider_config.hpp"

namespace zorv {

// Credential name to value, in ascending byte order of the names.
using CredentialMap = std::map<std::string, std::string>;

// Blank and '#' lines skipped (still counted); the first fault refuses the
// whole text (2). A later line for a name replaces an earlier one.
AgentResult<CredentialMap> parse_env_local(std::string_view text);

// "NAME=value\n" per entry in name order; empty for an empty map.
std::string render_env_local(const CredentialMap& entries);

// root + "/.env.local".
std::string env_local_path(const std::string& project_root);

// The project's entries; an absent file is empty. A link, a non-private
// mode, a read failure or malformed content is refused.
AgentResult<CredentialMap> read_project_env_local(const std::string& project_root);

// Sets one entry and rewrites the file, under the file's lock; on any
// refusal the file is untouched.
AgentStatus store_project_credential(const std::string& project_root, const std::string& name,
                                     const std::string& value);

// Removes one entry and rewrites the file when it was there (true), under
// the file's lock; an absent name leaves the file byte for byte as it was
// (false).
AgentResult<bool> remove_project_credential(const std::string& project_root, const std::string& name);

}  // namespace zorv
