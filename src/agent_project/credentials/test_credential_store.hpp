#pragma once
// The credential test store: a JSON object of credential names to values
// in the file named by ZORV_AGENT_TEST_CREDENTIAL_STORE, kept in the OS
// store's place where no Secret Service can run. It is clear text (mode
// 0600); it exists for tests and automation only.
#include <optional>
#include <string>

#include "agent_project/agent_error.hpp"
#include "agent_project/credentials/env_local.hpp"

namespace zorv {

// The store's path when the variable is set and not empty.
std::optional<std::string> test_credential_store_path();

// The store's members; a path that cannot be examined is an empty store.
// Malformed content is reported by position only, never by the bytes read.
AgentResult<CredentialMap> load_test_credential_store(const std::string& path);

// Sets (value given) or removes one member and rewrites the file, even
// when nothing changed, under the file's lock. True when the member was there before.
AgentResult<bool> update_test_credential_store(const std::string& path, const std::string& name,
                                         const std::optional<std::string>& value);

}  // namespace zorv
