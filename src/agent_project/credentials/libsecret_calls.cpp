// The Secret Service calls, built into the secret_store support library.
// An entry is the item whose attributes are service "ai.zorv.agent" and
// username = the credential name, so `secret-tool lookup service
// ai.zorv.agent username NAME` finds what this stores and the reverse.
#include <libsecret/secret.h>

#include "lazy_libraries/secret_store_library.hpp"

namespace zorv {
namespace {

constexpr const char* kService = "ai.zorv.agent";

// Items stored by other tools under the same attributes match too.
const SecretSchema* credential_schema() {
    static const SecretSchema schema = {
        "ai.zorv.agent.Credential",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// The error's message, freeing it.
std::string take_error_text(GError* error) {
    std::string text = error && error->message ? error->message : "unknown Secret Service error";
    if (error) g_error_free(error);
    return text;
}

// The service proxy with an open session is kept for the process; the
// password calls below find it as libsecret's shared instance.
Status<std::string> connect_service() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) return fail(take_error_text(error));
    return Unit{};
}

Result<std::optional<std::string>, std::string> lookup_secret(const std::string& name) {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(credential_schema(), nullptr, &error, "service", kService,
                                                "username", name.c_str(), nullptr);
    if (error) {
        if (secret) secret_password_free(secret);
        return fail(take_error_text(error));
    }
    if (!secret) return std::optional<std::string>();
    std::optional<std::string> value(secret);
    secret_password_free(secret);
    return value;
}

Status<std::string> store_secret(const std::string& name, const std::string& secret) {
    GError* error = nullptr;
    std::string label = "Zorv agent credential " + name;
    gboolean stored = secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 secret.c_str(), nullptr, &error, "service", kService, "username",
                                                 name.c_str(), nullptr);
    if (!stored || error) return fail(take_error_text(error));
    return Unit{};
}

Result<bool, std::string> clear_secret(const std::string& name) {
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(credential_schema(), nullptr, &error, "service", kService,
                                                  "username", name.c_str(), nullptr);
    if (error) return fail(take_error_text(error));
    return removed == TRUE;
}

const SecretStoreLibrary kSecretStoreLibrary = {connect_service, lookup_secret, store_secret, clear_secret};

}  // namespace
}  // namespace zorv

extern "C" const void* zorv_lazy_secret_store() { return &zorv::kSecretStoreLibrary; }
