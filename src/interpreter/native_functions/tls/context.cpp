// The client context, built afresh for every connection attempt so that
// the trust store always reflects the system's current anchors.
#include <openssl/err.h>

#include "interpreter/native_functions/tls/internal.hpp"

namespace zorv {

namespace {

constexpr const char* kClientCipherList = "DEFAULT:!aNULL:!eNULL:!MD5:!3DES:!DES:!RC4:!IDEA:!SEED:!aDSS:!SRP:!PSK";

// Extra anchors are added beside the system's, never in their place.
Status<std::string> add_trust_anchors(SSL_CTX* context, std::string_view pem) {
    auto certificates = read_pem_certificates(pem);
    if (!certificates) {
        return fail(std::string(certificates.error() == PemCertificatesError::Empty
                                    ? "TLS ca_pem does not contain a certificate"
                                    : "TLS ca_pem does not contain valid PEM certificates"));
    }
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    for (const X509Ptr& certificate : *certificates) {
        if (X509_STORE_add_cert(store, certificate.get()) != 1) {
            return fail(std::string("TLS CA certificate installation failed"));
        }
    }
    return Unit{};
}

}  // namespace

// Every interoperability workaround but the empty-fragment one, and no
// compression or SSL 2/3, for either side.
void apply_tls_base_profile(SSL_CTX* context) {
    uint64_t options = SSL_OP_ALL | SSL_OP_NO_COMPRESSION | SSL_OP_NO_SSLv2 | SSL_OP_NO_SSLv3;
    SSL_CTX_set_options(context, options & ~static_cast<uint64_t>(SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS));
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                                  SSL_MODE_AUTO_RETRY | SSL_MODE_RELEASE_BUFFERS);
}

Result<SslContextPtr, std::string> build_tls_client_context(const TlsClientOptions& options) {
    ERR_clear_error();
    SslContextPtr context(SSL_CTX_new(TLS_client_method()));
    if (context) apply_tls_base_profile(context.get());
    bool ready = context && SSL_CTX_set_default_verify_paths(context.get()) == 1 &&
                 SSL_CTX_set_cipher_list(context.get(), kClientCipherList) == 1;
    if (!ready) {
        ERR_clear_error();
        return fail(std::string("TLS client context initialization failed"));
    }
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_min_proto_version(context.get(), options.min_version) != 1) {
        ERR_clear_error();
        return fail(std::string("TLS minimum protocol configuration failed"));
    }
    if (options.ca_pem) {
        auto added = add_trust_anchors(context.get(), *options.ca_pem);
        ERR_clear_error();
        if (!added) return fail(std::move(added.error()));
    }
    return context;
}

}  // namespace zorv
