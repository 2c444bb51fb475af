#pragma once
// The OS credential store: the desktop Secret Service over D-Bus, reached
// through the secret_store support library. An entry is one credential
// name under the service "ai.zorv.agent".
#include <optional>
#include <string>

#include "agent_project/agent_error.hpp"
#include "support/result.hpp"

namespace zorv {

struct SecretStoreLibrary;

// One identity in the store. Each operation ends in success, in the
// no-entry outcome (nothing / false) or in the store's error text.
class OsCredentialEntry {
public:
    OsCredentialEntry(const SecretStoreLibrary& library, std::string name) : library_(&library), name_(std::move(name)) {}
    Result<std::optional<std::string>, std::string> get_secret() const;
    Status<std::string> set_secret(const std::string& secret) const;
    // True when an entry was deleted.
    Result<bool, std::string> delete_entry() const;

private:
    const SecretStoreLibrary* library_;
    std::string name_;
};

// Loads the support library and connects to the Secret Service, once per
// process; the first outcome holds for the life of the process.
Status<std::string> install_default_credential_store();

// The entry for `name`, or "OS credential store is unavailable: {error}" (1).
AgentResult<OsCredentialEntry> open_os_credential_entry(const std::string& name);

}  // namespace zorv
