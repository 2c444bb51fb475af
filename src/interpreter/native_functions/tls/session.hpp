#pragma once
// The live state behind TlsStream and TlsAcceptor values: an OpenSSL
// session over the socket it owns, shared by every copy of a stream, and
// the server context an acceptor builds once for all its handshakes.
#include <openssl/ssl.h>

#include <memory>
#include <mutex>
#include <optional>

#include "net/socket_fd.hpp"

namespace zorv {

struct SslContextFree {
    void operator()(SSL_CTX* context) const noexcept { SSL_CTX_free(context); }
};
struct SslFree {
    void operator()(SSL* ssl) const noexcept { SSL_free(ssl); }
};
using SslContextPtr = std::unique_ptr<SSL_CTX, SslContextFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

// A session and its socket. The session is declared last so that it goes
// first: OpenSSL does not close a descriptor it was handed.
struct TlsConnection {
    SocketFd socket;
    SslPtr ssl;
};

// Every copy of a TlsStream shares one; each operation holds the mutex for
// its whole I/O, and tls_close leaves the connection absent for good.
// A holder that unwinds by an exception leaves it poisoned.
struct SharedTlsSession {
    std::mutex mutex;
    bool poisoned = false;                    // guarded by mutex
    std::optional<TlsConnection> connection;  // guarded by mutex
};

// Read-only once built; each session holds its own reference to the
// OpenSSL context, so sessions outlive the acceptor that made them.
struct TlsServerContext {
    SslContextPtr context;
};

}  // namespace zorv
