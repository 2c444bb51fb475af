#pragma once
// What the files of the TLS family share: the two failure forms, option
// parsing, contexts, handshakes and the stream value.
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/native_functions/mod.hpp"
#include "interpreter/native_functions/tls/session.hpp"
#include "support/result.hpp"

namespace zorv {

using TlsArgs = std::span<const Value>;

// Argument, option and state problems: a plain raised message.
inline NativeOutcome tls_plain_error(std::string message) { return native_failure(std::move(message)); }
// Policy, file, setup, network and handshake failures: an ErrorObject with
// only its message, which both runtimes raise.
NativeOutcome tls_error_object(std::string message);

// The options dictionaries: Dict or FixedDict, nothing else.
bool is_tls_options_dict(const Value& value);

// TLS1_2_VERSION or TLS1_3_VERSION.
using TlsMinVersion = int;
struct TlsClientOptions {
    std::optional<std::string> ca_pem;
    TlsMinVersion min_version = TLS1_2_VERSION;
};
// Failures are plain messages.
Result<TlsMinVersion, std::string> parse_tls_min_version(const Value& value);
Result<TlsClientOptions, std::string> parse_tls_client_options(const Value& options);
Result<TlsMinVersion, std::string> parse_tls_acceptor_options(const Value& options);

struct X509Free {
    void operator()(X509* certificate) const noexcept { X509_free(certificate); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
enum class PemCertificatesError { Invalid, Empty };
// Every certificate of a PEM text, in order.
Result<std::vector<X509Ptr>, PemCertificatesError> read_pem_certificates(std::string_view pem);
// SHA-256 of the DER encoding as 64 lower-case hex digits.
std::optional<std::string> certificate_sha256_hex(X509* certificate);

// The base profile both sides start from.
void apply_tls_base_profile(SSL_CTX* context);
// Failures are error-object messages.
Result<SslContextPtr, std::string> build_tls_client_context(const TlsClientOptions& options);

enum class TlsHandshakeOutcome { SetupFailed, HandshakeFailed, HandshakeTimedOut };
// "TLS {side} {code}".
NativeOutcome tls_handshake_error_object(std::string_view side, TlsHandshakeOutcome outcome);
// Runs the blocking handshake of a prepared session on the socket; the
// socket is closed on failure.
Result<TlsConnection, TlsHandshakeOutcome> run_tls_handshake(SslPtr ssl, SocketFd socket, bool client);
Result<TlsConnection, TlsHandshakeOutcome> tls_client_handshake(SSL_CTX* context, SocketFd socket,
                                                                std::string_view server_name);

// The TlsStream over a finished handshake, its session facts captured now.
Value new_tls_stream_value(TlsConnection connection, std::string peer_address, std::string server_name,
                           bool peer_verified);

// The socket taken out of a TcpStream and the stream's peer text.
struct UpgradedTcpSocket {
    SocketFd socket;
    std::string peer;
};
// Fails with the value to raise (a plain error or an error object).
Result<UpgradedTcpSocket, Value> take_tcp_stream_for_upgrade(const Value& value, std::string_view op);

NativeOutcome tls_connect_native(TlsArgs args);
NativeOutcome tls_upgrade_client_native(TlsArgs args);
NativeOutcome tls_acceptor_native(TlsArgs args);
NativeOutcome tls_upgrade_server_native(TlsArgs args);
NativeOutcome tls_info_native(TlsArgs args);
NativeOutcome tls_send_native(TlsArgs args);
NativeOutcome tls_send_file_range_native(TlsArgs args);
NativeOutcome tls_receive_native(TlsArgs args);
NativeOutcome tls_close_native(TlsArgs args);

}  // namespace zorv
