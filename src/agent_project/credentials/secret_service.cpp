#include "agent_project/credentials/secret_service.hpp"

#include "lazy_libraries/loader.hpp"
#include "lazy_libraries/secret_store_library.hpp"

namespace zorv {

namespace {

// What every opening answers once the installation failed, whatever the
// cause (no bus, no Secret Service, the support library missing).
constexpr std::string_view kNoDefaultStore = "No default store has been set, so cannot search or create entries";

struct InstalledStore {
    const SecretStoreLibrary* library = nullptr;
};

InstalledStore install_once() {
    auto library = lazy_library<SecretStoreLibrary>("secret_store", zorv_lazy_secret_store);
    if (!library) return {};
    if (!(*library)->connect()) return {};
    return {*library};
}

// Guarded by the static's initialisation, so concurrent first uses install once.
const InstalledStore& installed_store() {
    static const InstalledStore store = install_once();
    return store;
}

}  // namespace

Result<std::optional<std::string>, std::string> OsCredentialEntry::get_secret() const {
    return library_->lookup(name_);
}

Status<std::string> OsCredentialEntry::set_secret(const std::string& secret) const {
    return library_->store(name_, secret);
}

Result<bool, std::string> OsCredentialEntry::delete_entry() const { return library_->clear(name_); }

Status<std::string> install_default_credential_store() {
    if (!installed_store().library) return fail(std::string(kNoDefaultStore));
    return Unit{};
}

AgentResult<OsCredentialEntry> open_os_credential_entry(const std::string& name) {
    if (auto installed = install_default_credential_store(); !installed) {
        return agent_fail("OS credential store is unavailable: " + installed.error(), 1);
    }
    return OsCredentialEntry(*installed_store().library, name);
}

}  // namespace zorv
