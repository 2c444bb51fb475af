// Verified TLS for PostgreSQL. libpq takes no TLS connector from outside,
// so the connection material is checked here and the connector becomes
// libpq settings: verify-full (chain and host name), TLS 1.2 at least, and
// the script's CA bundle as the only trust roots.
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/async_runtime.hpp"
#include "interpreter/native_functions/database/postgres.hpp"
#include "interpreter/native_functions/tls/internal.hpp"
#include "files/plain_io.hpp"
#include "lazy_libraries/crypto_library.hpp"

namespace zorv {

namespace {

constexpr size_t kConnectionStringLimit = 8192;
constexpr size_t kCaBundleLimit = 1048576;

constexpr std::string_view kInvalidMaterial = "verified PostgreSQL TLS rejected invalid connection material";
constexpr std::string_view kRejectedString = "verified PostgreSQL TLS rejected the connection string";
constexpr std::string_view kNeedsTcpHost = "verified PostgreSQL TLS requires an explicit TCP host";
constexpr std::string_view kRejectedBundle = "verified PostgreSQL TLS rejected the CA trust bundle";
constexpr std::string_view kNoTls = "verified PostgreSQL TLS could not initialize TLS";
constexpr std::string_view kNoTls12 = "verified PostgreSQL TLS could not enforce TLS 1.2";
constexpr std::string_view kConnectFailed = "failed to connect to PostgreSQL with verified TLS";
constexpr std::string_view kSessionLimitsFailed = "failed to initialize PostgreSQL session limits";

template <typename T>
Result<T, std::string> refuse(std::string_view message) {
    return fail(std::string(message));
}

// Both texts travel to C APIs, so neither may be empty, oversized or hold
// a NUL.
bool material_fits(std::string_view text, size_t limit) {
    return !text.empty() && text.size() <= limit && text.find('\0') == std::string_view::npos;
}

struct ConninfoFree {
    void operator()(PQconninfoOption* options) const noexcept { PQconninfoFree(options); }
};
using ConninfoOptions = std::unique_ptr<PQconninfoOption, ConninfoFree>;

// libpq's parse of the string, without environment or service defaults.
std::optional<ConninfoOptions> parse_connection_string(std::string_view text) {
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(std::string(text).c_str(), &message);
    if (message) PQfreemem(message);
    if (!options) return std::nullopt;
    return ConninfoOptions(options);
}

const char* option_value(const PQconninfoOption* options, std::string_view keyword) {
    for (const PQconninfoOption* option = options; option->keyword; ++option) {
        if (keyword == option->keyword) return option->val;
    }
    return nullptr;
}

// libpq reads a host beginning with '/' or '@' as a Unix socket, and an
// empty entry of a host list as the default socket.
bool is_tcp_host(std::string_view host) { return !host.empty() && host.front() != '/' && host.front() != '@'; }

bool names_only_tcp_hosts(const PQconninfoOption* options) {
    const char* hosts = option_value(options, "host");
    if (!hosts) return false;
    std::string_view rest(hosts);
    while (true) {
        size_t comma = rest.find(',');
        if (!is_tcp_host(rest.substr(0, comma))) return false;
        if (comma == std::string_view::npos) return true;
        rest.remove_prefix(comma + 1);
    }
}

struct SslCtxFree {
    void operator()(SSL_CTX* context) const noexcept { SSL_CTX_free(context); }
};

// libpq builds the real connector; this one is built the same way first so
// that a TLS library or a bundle it cannot serve fails with its own message.
std::optional<std::string_view> check_tls_connector(const std::vector<X509Ptr>& certificates) {
    std::unique_ptr<SSL_CTX, SslCtxFree> context(SSL_CTX_new(TLS_client_method()));
    if (!context) return kNoTls;
    if (SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1) return kNoTls12;
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    X509_STORE* store = SSL_CTX_get_cert_store(context.get());
    for (const X509Ptr& certificate : certificates) {
        if (X509_STORE_add_cert(store, certificate.get()) != 1) return kRejectedBundle;
    }
    return std::nullopt;
}

// The bundle as the root-certificate file libpq reads: owner-only, in a
// private directory, and gone as soon as the connect attempt is over.
class TrustFile {
public:
    static std::optional<TrustFile> write(std::string_view pem) {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error) return std::nullopt;
        std::string directory = (base / "zorv-pg-ca-XXXXXX").string();
        if (!mkdtemp(directory.data())) return std::nullopt;
        TrustFile file(directory);
        std::string path = directory + "/root.XXXXXX";
        FileDescriptor fd(mkstemp(path.data()));
        if (fd.get() < 0) return std::nullopt;
        file.path_ = path;
        if (!write_all(fd.get(), text_bytes(pem)) || fchmod(fd.get(), 0600) != 0) return std::nullopt;
        return file;
    }

    TrustFile(TrustFile&& other) noexcept : directory_(std::move(other.directory_)), path_(std::move(other.path_)) {
        other.directory_.clear();
        other.path_.clear();
    }
    TrustFile& operator=(TrustFile&&) = delete;
    ~TrustFile() { remove(); }

    const std::string& path() const { return path_; }

    void remove() {
        if (!path_.empty()) unlink(path_.c_str());
        if (!directory_.empty()) rmdir(directory_.c_str());
        path_.clear();
        directory_.clear();
    }

private:
    explicit TrustFile(std::string directory) : directory_(std::move(directory)) {}
    std::string directory_;
    std::string path_;
};

// Whole seconds, rounded up: libpq's connect_timeout has no finer unit,
// and 0 would mean no limit at all.
std::string timeout_seconds(std::chrono::nanoseconds timeout) {
    int64_t nanos = timeout.count();
    int64_t seconds = nanos <= 0 ? 1 : nanos / 1000000000 + (nanos % 1000000000 != 0 ? 1 : 0);
    return std::to_string(seconds);
}

bool asks_tls13_at_least(const char* version) {
    return version && std::string_view(version).size() == 7 && strncasecmp(version, "TLSv1.3", 7) == 0;
}

// Keywords and values, in the order libpq's array form takes them.
struct ConnectSettings {
    std::vector<std::string> keywords;
    std::vector<std::string> values;

    void set(std::string keyword, std::string value) {
        keywords.push_back(std::move(keyword));
        values.push_back(std::move(value));
    }
};

// The string's own settings with the TLS ones replaced. gssencmode is off
// because a GSSAPI-encrypted session would stand in for TLS and skip the
// certificate check; a stricter minimum version of the string is kept.
// Under the destination policy the judged host lists replace the string's.
ConnectSettings verified_settings(const PQconninfoOption* options, const std::string& root_file,
                                  std::chrono::nanoseconds connect_timeout,
                                  const std::optional<PostgresHostSettings>& pinned) {
    static constexpr std::string_view replaced[] = {"sslmode", "sslrootcert", "connect_timeout", "gssencmode",
                                                    "ssl_min_protocol_version"};
    static constexpr std::string_view pinned_keys[] = {"host", "hostaddr", "port"};
    ConnectSettings settings;
    for (const PQconninfoOption* option = options; option->keyword; ++option) {
        if (!option->val) continue;
        bool is_replaced = false;
        for (std::string_view keyword : replaced) is_replaced = is_replaced || keyword == option->keyword;
        for (std::string_view keyword : pinned_keys) {
            is_replaced = is_replaced || (pinned && keyword == option->keyword);
        }
        if (!is_replaced) settings.set(option->keyword, option->val);
    }
    if (pinned) {
        settings.set("host", pinned->host);
        settings.set("hostaddr", pinned->hostaddr);
        settings.set("port", pinned->port);
    }
    settings.set("sslmode", "verify-full");
    settings.set("sslrootcert", root_file);
    settings.set("connect_timeout", timeout_seconds(connect_timeout));
    settings.set("gssencmode", "disable");
    const char* minimum = option_value(options, "ssl_min_protocol_version");
    settings.set("ssl_min_protocol_version", asks_tls13_at_least(minimum) ? "TLSv1.3" : "TLSv1.2");
    return settings;
}

// The connect and the session limit, on a thread outside any runtime; the
// root file is removed once the connect attempt returns.
Result<PostgresClientPtr, std::string> connect_postgres_verified_tls(const ConnectSettings& settings,
                                                                     TrustFile& root_file,
                                                                     uint64_t statement_timeout_ms) {
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (size_t i = 0; i < settings.keywords.size(); ++i) {
        keywords.push_back(settings.keywords[i].c_str());
        values.push_back(settings.values[i].c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* connection = PQconnectdbParams(keywords.data(), values.data(), 0);
    root_file.remove();
    if (!connection) return refuse<PostgresClientPtr>(kConnectFailed);
    PostgresClientPtr client(new PostgresClient(connection));
    if (PQstatus(connection) != CONNECTION_OK) return refuse<PostgresClientPtr>(kConnectFailed);
    if (!postgres_simple_statement(*client, "SET statement_timeout = " + std::to_string(statement_timeout_ms))) {
        client.reset();
        return refuse<PostgresClientPtr>(kSessionLimitsFailed);
    }
    return client;
}

}  // namespace

Result<PostgresClientPtr, std::string> prepare_postgres_verified_tls(std::string_view connection_string,
                                                                    std::string_view ca_pem,
                                                                    std::chrono::nanoseconds connect_timeout,
                                                                    uint64_t statement_timeout_ms,
                                                                    std::string_view op) {
    if (!material_fits(connection_string, kConnectionStringLimit) || !material_fits(ca_pem, kCaBundleLimit)) {
        return refuse<PostgresClientPtr>(kInvalidMaterial);
    }
    std::optional<ConninfoOptions> options = parse_connection_string(connection_string);
    if (!options) return refuse<PostgresClientPtr>(kRejectedString);
    if (!names_only_tcp_hosts(options->get())) return refuse<PostgresClientPtr>(kNeedsTcpHost);
    auto pinned = pin_postgres_hosts(options->get(), op);
    if (!pinned) return fail(std::move(pinned).error());
    // The reader runs in the crypto library; without it there is no TLS.
    auto crypto = crypto_library();
    if (!crypto) return refuse<PostgresClientPtr>(kNoTls);
    auto certificates = (*crypto)->read_pem_certificates(ca_pem);
    if (!certificates) return refuse<PostgresClientPtr>(kRejectedBundle);
    if (auto refusal = check_tls_connector(*certificates)) return refuse<PostgresClientPtr>(*refusal);
    std::optional<TrustFile> root_file = TrustFile::write(ca_pem);
    if (!root_file) return refuse<PostgresClientPtr>(kNoTls);
    ConnectSettings settings = verified_settings(options->get(), root_file->path(), connect_timeout, *pinned);
    return answer_outside_runtime(
        [&] { return connect_postgres_verified_tls(settings, *root_file, statement_timeout_ms); });
}

}  // namespace zorv
