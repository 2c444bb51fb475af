#pragma once
// Where provider and connector credentials live and the order they are
// looked up in: the process environment, the project's `.env.local`, then
// the credential store (the OS Secret Service, or the test store file when
// ZORV_AGENT_TEST_CREDENTIAL_STORE names one). Values go to the caller only;
// nothing here prints or logs them.
#include <optional>
#include <string>
#include <string_view>

#include "agent_project/agent_error.hpp"

namespace zorv {

enum class CredentialSource { Environment, ProjectEnvLocal, OsCredentialStore };

// "environment", "project .env.local" or "OS credential store".
std::string_view credential_source_name(CredentialSource source);

struct ResolvedCredential {
    std::string value;  // exactly as found, never trimmed
    CredentialSource source;
};

// The label of a built-in provider id ("OpenAI"), else the id itself.
std::string provider_display_name(std::string_view provider);

// The value kept in the credential store under `name`, or nothing.
AgentResult<std::optional<std::string>> read_stored_credential(const std::string& name);

// Creates or replaces the entry; callers check the value first.
AgentStatus save_stored_credential(const std::string& name, const std::string& value);

// Deletes the entry: true when there was one. The test store is rewritten
// even when the name was absent.
AgentResult<bool> remove_stored_credential(const std::string& name);

// The environment variable (not blank), then `.env.local` under the root
// when one is given, then the credential store. Nothing when none has it;
// a refusal on the way ends the lookup.
AgentResult<std::optional<ResolvedCredential>> resolve_provider_credential(
    const std::string& name, const std::optional<std::string>& project_root);

}  // namespace zorv
