// Blocking handshakes over a socket whose read and write timeouts bound
// every step: a step that would block has run into one of them.
#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "interpreter/native_functions/tls/internal.hpp"

namespace zorv {

namespace {

std::string_view outcome_code(TlsHandshakeOutcome outcome) {
    switch (outcome) {
        case TlsHandshakeOutcome::SetupFailed: return "SETUP_FAILED";
        case TlsHandshakeOutcome::HandshakeFailed: return "HANDSHAKE_FAILED";
        case TlsHandshakeOutcome::HandshakeTimedOut: return "HANDSHAKE_TIMED_OUT";
    }
    return "HANDSHAKE_FAILED";
}

// An IPv4 or IPv6 literal (an IPv6 one may stand in brackets).
std::optional<std::string> ip_literal(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    std::string text(host);
    unsigned char address[16];
    if (inet_pton(AF_INET, text.c_str(), address) == 1 || inet_pton(AF_INET6, text.c_str(), address) == 1) {
        return text;
    }
    return std::nullopt;
}

// SNI for a name, and the certificate must match the name or the address.
bool expect_peer_identity(SSL* ssl, std::string_view server_name) {
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (auto ip = ip_literal(server_name)) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), ip->c_str()) == 1;
    std::string name(server_name);
    return SSL_set_tlsext_host_name(ssl, name.c_str()) == 1 && SSL_set1_host(ssl, name.c_str()) == 1;
}

}  // namespace

NativeOutcome tls_handshake_error_object(std::string_view side, TlsHandshakeOutcome outcome) {
    return tls_error_object("TLS " + std::string(side) + " " + std::string(outcome_code(outcome)));
}

Result<TlsConnection, TlsHandshakeOutcome> run_tls_handshake(SslPtr ssl, SocketFd socket, bool client) {
    ERR_clear_error();
    if (!ssl || SSL_set_fd(ssl.get(), socket.get()) != 1) {
        ERR_clear_error();
        return fail(TlsHandshakeOutcome::SetupFailed);
    }
    int rc = client ? SSL_connect(ssl.get()) : SSL_accept(ssl.get());
    if (rc == 1) return TlsConnection{std::move(socket), std::move(ssl)};
    int error = SSL_get_error(ssl.get(), rc);
    ERR_clear_error();
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return fail(TlsHandshakeOutcome::HandshakeTimedOut);
    return fail(TlsHandshakeOutcome::HandshakeFailed);
}

Result<TlsConnection, TlsHandshakeOutcome> tls_client_handshake(SSL_CTX* context, SocketFd socket,
                                                                std::string_view server_name) {
    ERR_clear_error();
    SslPtr ssl(SSL_new(context));
    if (!ssl || !expect_peer_identity(ssl.get(), server_name)) {
        ERR_clear_error();
        return fail(TlsHandshakeOutcome::SetupFailed);
    }
    return run_tls_handshake(std::move(ssl), std::move(socket), true);
}

}  // namespace zorv
