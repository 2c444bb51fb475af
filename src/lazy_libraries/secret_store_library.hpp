#pragma once
// The Secret Service's table: libsecret (and with it GLib) is loaded only
// when a credential is read from, saved in or removed from the OS store.
#include <optional>
#include <string>

#include "support/result.hpp"

namespace zorv {

struct SecretStoreLibrary {
    // Connects to the session's Secret Service; the store's error text on failure.
    Status<std::string> (*connect)();
    // The secret kept under the credential name, or nothing when there is no entry.
    Result<std::optional<std::string>, std::string> (*lookup)(const std::string& name);
    // Creates or replaces the entry in the default collection.
    Status<std::string> (*store)(const std::string& name, const std::string& secret);
    // True when an entry was deleted, false when there was none.
    Result<bool, std::string> (*clear)(const std::string& name);
};

}  // namespace zorv

extern "C" const void* zorv_lazy_secret_store() __attribute__((weak));
