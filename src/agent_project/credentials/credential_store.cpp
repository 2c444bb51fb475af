/*
 * Finds, saves and removes credentials by name across the environment, a project's .env.local and
 * the user's store. Resolution tries them in that order and returns the first match with its
 * source. The user's store is the OS credential store, unless a test store path is configured, in
 * which case reads, saves and removals all use that file instead. An error from a source ends the
 * lookup; only an absent entry moves it on to the next.
 */
#include "agent_project/credentials/credential_store.hpp"

#include "agent_project/credentials/credential_value.hpp"
#include "agent_project/credentials/env_local.hpp"
#include "agent_project/credentials/secret_service.hpp"
#include "agent_project/credentials/test_credential_store.hpp"
#include "builtins/numbers.hpp"
#include "process/env.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// A variable that is set, valid UTF-8 and not blank.
std::optional<std::string> usable_environment_value(const std::string& name) {
    auto value = env_get(name);
    // Trimming is used just for the blank test, and the value is returned with its spaces. A
    // variable set to "  " counts as unset, so the lookup moves on.
    if (!value || !is_valid_utf8(*value) || trim_unicode_space(*value).empty()) return std::nullopt;
    return value;
}

// The value kept under the name, as the store holds it.
AgentResult<std::optional<std::string>> read_store_entry(const std::string& name) {
    if (auto path = test_credential_store_path()) {
        auto entries = load_test_credential_store(*path);
        if (!entries) return fail(std::move(entries).error());
        auto found = entries->find(name);
        // A missing entry is an empty optional inside a successful result, which callers must tell
        // apart from a failed read.
        if (found == entries->end()) return std::optional<std::string>();
        return std::optional<std::string>(std::move(found->second));
    }
    auto entry = open_os_credential_entry(name);
    if (!entry) return fail(std::move(entry).error());
    auto secret = entry->get_secret();
    if (!secret) return agent_fail("Could not read the OS credential store: " + secret.error(), 1);
    return std::move(*secret);
}

}  // namespace

std::string_view credential_source_name(CredentialSource source) {
    switch (source) {
        case CredentialSource::Environment: return "environment";
        case CredentialSource::ProjectEnvLocal: return "project .env.local";
        case CredentialSource::OsCredentialStore: return "OS credential store";
    }
    // Reached only by a value outside the enumeration.
    return "OS credential store";
}

std::string provider_display_name(std::string_view provider) {
    if (provider == "openai") return "OpenAI";
    if (provider == "openrouter") return "OpenRouter";
    if (provider == "deepseek") return "DeepSeek";
    if (provider == "custom") return "custom provider";
    // An id without a special spelling is shown as it is.
    return std::string(provider);
}

// A short value put there by hand is refused as `set` would refuse it.
AgentResult<std::optional<std::string>> read_stored_credential(const std::string& name) {
    auto stored = read_store_entry(name);
    // Two layers are tested: the read must have succeeded and an entry must exist. A failed read
    // or an absent entry skips the length check and is returned unchanged.
    if (stored && *stored) {
        if (auto checked = check_credential_length(**stored); !checked) return fail(std::move(checked).error());
    }
    return stored;
}

// Does not check the value; run_set validates it before calling. An existing credential under this
// name is the caller's to overwrite.
AgentStatus save_stored_credential(const std::string& name, const std::string& value) {
    if (auto path = test_credential_store_path()) {
        auto updated = update_test_credential_store(*path, name, value);
        if (!updated) return fail(std::move(updated).error());
        return Unit{};
    }
    auto entry = open_os_credential_entry(name);
    if (!entry) return fail(std::move(entry).error());
    if (auto saved = entry->set_secret(value); !saved) {
        return agent_fail("Could not save credential in the OS credential store: " + saved.error(), 1);
    }
    return Unit{};
}

AgentResult<bool> remove_stored_credential(const std::string& name) {
    // Passing nullopt instead of a value asks for removal, and the boolean result says whether an
    // entry was there.
    if (auto path = test_credential_store_path()) return update_test_credential_store(*path, name, std::nullopt);
    auto entry = open_os_credential_entry(name);
    if (!entry) return fail(std::move(entry).error());
    auto removed = entry->delete_entry();
    if (!removed) return agent_fail("Could not remove credential: " + removed.error(), 1);
    return *removed;
}

AgentResult<std::optional<ResolvedCredential>> resolve_provider_credential(
    const std::string& name, const std::optional<std::string>& project_root) {
    using Found = std::optional<ResolvedCredential>;
    // Environment first, so a variable set for one run overrides stored keys without changing
    // them.
    if (auto value = usable_environment_value(name)) {
        return Found(ResolvedCredential{std::move(*value), CredentialSource::Environment});
    }
    if (project_root) {
        auto entries = read_project_env_local(*project_root);
        // An unreadable or refused .env.local stops here instead of falling back to the user's
        // store, so the problem is not hidden by another key.
        if (!entries) return fail(std::move(entries).error());
        auto found = entries->find(name);
        // Without an entry of this name, control falls through to the user's store.
        if (found != entries->end()) {
            // A short key written there by hand is refused as `set` would refuse it.
            if (auto checked = check_credential_length(found->second); !checked) return fail(std::move(checked).error());
            return Found(ResolvedCredential{std::move(found->second), CredentialSource::ProjectEnvLocal});
        }
    }
    auto stored = read_stored_credential(name);
    if (!stored) return fail(std::move(stored).error());
    if (!*stored) return Found();
    // The source reads OsCredentialStore even when the value came from the test store.
    return Found(ResolvedCredential{std::move(**stored), CredentialSource::OsCredentialStore});
}

}  // namespace zorv
