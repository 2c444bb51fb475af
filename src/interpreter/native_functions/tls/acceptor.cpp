// The server side: an acceptor checks and loads the certificate chain and
// private key once, and every tls_upgrade_server on it reuses the context.
#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cstdio>

#include "interpreter/native_functions/tls/internal.hpp"
#include "files/plain_io.hpp"

namespace zorv {

namespace {

// 4 * 1024 * 1024 bytes; the error text in chain_fingerprint names the same limit.
constexpr uint64_t kMaxChainBytes = 4194304;
// The suites for TLS 1.2. They all use an ephemeral key exchange, so a leaked private key does not
// open recorded sessions. The DHE entries depend on the group that set_ffdhe2048 installs.
constexpr const char* kServerCipherList =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384";
// OpenSSL configures TLS 1.3 suites through a separate call, so the list above has no effect on
// them.
constexpr const char* kServerCipherSuites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

// The library's own error detail is dropped: the message says which step failed.
Failure<std::string> tls_context_error(const char* message) {
    // OpenSSL's error queue belongs to the thread, and entries left in it could distort what
    // SSL_get_error reports for a later operation.
    ERR_clear_error();
    return fail(std::string(message));
}

// A key that group or others can read is refused before it is loaded.
Status<std::string> check_private_key_mode(const std::string& key_path) {
    auto status = status_of(key_path, true);
    if (!status) return tls_context_error("TLS private-key metadata could not be read");
    // 077 covers the group and other bits: 0600 and 0400 pass, while 0640 leaves 040 and is
    // refused with "640" in the message.
    if ((status->st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(status->st_mode & 0777));
        return fail("TLS private key permissions must deny group/other access; observed mode " + std::string(mode));
    }
    return Unit{};
}

// The fingerprint of the chain's first certificate.
Result<std::string, std::string> chain_fingerprint(const std::string& chain_path) {
    auto opened = open_plain(chain_path, O_RDONLY);
    if (!opened) return tls_context_error("TLS certificate chain could not be read");
    FileDescriptor file(*opened);
    // Reads one byte past the limit so that an oversized file shows: 4194304 bytes pass, 4194305
    // do not.
    auto text = read_at_most(file.get(), kMaxChainBytes + 1);
    if (!text) return tls_context_error("TLS certificate chain could not be read");
    if (text->size() > kMaxChainBytes) return tls_context_error("TLS certificate chain exceeds the 4 MiB limit");
    // The whole chain is parsed although only its first certificate is hashed, so a malformed
    // later block is reported here too.
    auto certificates = read_pem_certificates(*text);
    if (!certificates) {
        return tls_context_error(certificates.error() == PemCertificatesError::Empty ? "TLS certificate chain is empty"
                                                                                     : "TLS certificate chain is not valid PEM");
    }
    // An empty list has already come back as the Empty error, so front() has an element. The
    // server's own certificate stands first in a chain file.
    auto fingerprint = certificate_sha256_hex(certificates->front().get());
    if (!fingerprint) return tls_context_error("TLS certificate fingerprint calculation failed");
    return std::move(*fingerprint);
}

// No password source: an encrypted key fails instead of prompting.
int no_password(char*, int, int, void*) { return 0; }

// The PEM key through a descriptor opened as the file natives open theirs,
// so a FIFO in the key's place cannot stall the load.
bool install_private_key(SSL_CTX* context, const std::string& key_path) {
    auto opened = open_plain(key_path, O_RDONLY);
    if (!opened) return false;
    FileDescriptor file(*opened);
    // BIO_NOCLOSE leaves the descriptor to file; otherwise it would be closed twice.
    BIO* source = BIO_new_fd(file.get(), BIO_NOCLOSE);
    EVP_PKEY* key = source ? PEM_read_bio_PrivateKey(source, nullptr, no_password, nullptr) : nullptr;
    bool installed = key && SSL_CTX_use_PrivateKey(context, key) == 1;
    // The context holds its own reference to an installed key, so this one is released either way.
    // Both free calls accept null, which covers a failed open or parse.
    EVP_PKEY_free(key);
    BIO_free(source);
    return installed;
}

// The RFC 7919 ffdhe2048 group for the DHE suites.
bool set_ffdhe2048(SSL_CTX* context) {
    EVP_PKEY_CTX* generator = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
    EVP_PKEY* parameters = nullptr;
    // A writable array because the parameter constructor takes a char*; the length 0 passed with
    // it makes OpenSSL measure the string.
    char group[] = "ffdhe2048";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
                           OSSL_PARAM_construct_end()};
    // The conditions run in order and stop at the first failure, so a null generator is never
    // used.
    bool made = generator && EVP_PKEY_paramgen_init(generator) == 1 && EVP_PKEY_CTX_set_params(generator, params) == 1 &&
                EVP_PKEY_paramgen(generator, &parameters) == 1;
    EVP_PKEY_CTX_free(generator);
    // On success the context takes ownership of the parameters, so they must not be freed here. On
    // failure they still belong to this function, and may be null.
    if (made && SSL_CTX_set0_tmp_dh_pkey(context, parameters) == 1) return true;
    EVP_PKEY_free(parameters);
    return false;
}

// Returns a context only when every step has passed; on an early return the smart pointer frees
// the partly built one.
Result<SslContextPtr, std::string> build_server_context(const std::string& chain_path, const std::string& key_path,
                                                        TlsMinVersion min_version) {
    ERR_clear_error();
    SslContextPtr context(SSL_CTX_new(TLS_server_method()));
    if (context) {
        apply_tls_base_profile(context.get());
        // The shared profile already rules out SSL 2 and 3; this adds TLS 1.0 and 1.1 for the
        // server side.
        SSL_CTX_set_options(context.get(), SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1);
    }
    // A null context ends the chain before any call can use it.
    bool ready = context && set_ffdhe2048(context.get()) &&
                 SSL_CTX_set_cipher_list(context.get(), kServerCipherList) == 1 &&
                 SSL_CTX_set_ciphersuites(context.get(), kServerCipherSuites) == 1;
    if (!ready) return tls_context_error("TLS server context initialization failed");
    if (SSL_CTX_set_min_proto_version(context.get(), min_version) != 1) {
        return tls_context_error("TLS minimum protocol configuration failed");
    }
    if (SSL_CTX_use_certificate_chain_file(context.get(), chain_path.c_str()) != 1) {
        return tls_context_error("TLS certificate chain installation failed");
    }
    if (!install_private_key(context.get(), key_path)) {
        return tls_context_error("TLS private key installation failed");
    }
    // Needs both the certificate and the key in place, so it comes after the two installations.
    if (SSL_CTX_check_private_key(context.get()) != 1) {
        return tls_context_error("TLS private key does not match the certificate");
    }
    return context;
}

}  // namespace

// Wrong arguments come back as plain errors, while file and OpenSSL failures come back as error
// objects. The acceptor object is made last, so a script never holds a half-filled one.
NativeOutcome tls_acceptor_native(TlsArgs args) {
    if (args.size() < 2 || args.size() > 3) {
        return tls_plain_error(
            "tls_acceptor requires (string_certificate_chain_path, string_private_key_path, optional_options) arguments");
    }
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Str)) {
        return tls_plain_error("tls_acceptor requires string certificate-chain and private-key paths");
    }
    TlsMinVersion min_version = TLS1_2_VERSION;
    if (args.size() == 3) {
        auto parsed = parse_tls_acceptor_options(args[2]);
        if (!parsed) return tls_plain_error(std::move(parsed.error()));
        min_version = *parsed;
    }
    const std::string& chain_path = args[0].text();
    const std::string& key_path = args[1].text();
    // Goes first so that a key with loose permissions ends the call before the certificate or the
    // key is loaded.
    if (auto mode = check_private_key_mode(key_path); !mode) return tls_error_object(std::move(mode.error()));
    auto fingerprint = chain_fingerprint(chain_path);
    if (!fingerprint) return tls_error_object(std::move(fingerprint.error()));
    auto context = build_server_context(chain_path, key_path, min_version);
    if (!context) return tls_error_object(std::move(context.error()));
    auto acceptor = Ref<TlsAcceptorObject>::make();
    acceptor->certificate_sha256 = std::move(*fingerprint);
    // Any minimum other than TLS 1.3 is labelled "TLSv1.2", so a further version would need its
    // own text here.
    acceptor->min_protocol = min_version == TLS1_3_VERSION ? "TLSv1.3" : "TLSv1.2";
    acceptor->context = std::make_shared<TlsServerContext>(TlsServerContext{std::move(*context)});
    return Value::from_object(ValueTag::TlsAcceptor, std::move(acceptor));
}

NativeOutcome tls_upgrade_server_native(TlsArgs args) {
    if (args.size() != 2) return tls_plain_error("tls_upgrade_server requires (TcpStream, TlsAcceptor) arguments");
    // Checked before the stream is taken, so a wrong second argument leaves the stream with the
    // script.
    if (!args[1].is(ValueTag::TlsAcceptor)) {
        return tls_plain_error("tls_upgrade_server requires a TlsAcceptor as its second argument");
    }
    // From here the socket belongs to this call: a failed handshake does not hand it back to the
    // stream.
    auto taken = take_tcp_stream_for_upgrade(args[0], "tls_upgrade_server");
    if (!taken) return std::move(taken.error());
    ERR_clear_error();
    // A null result is not checked here, because run_tls_handshake reports it as a setup failure.
    // Its last argument, false, selects the accepting side.
    SslPtr ssl(SSL_new(args[1].payload<TlsAcceptorObject>().context->context.get()));
    auto connection = run_tls_handshake(std::move(ssl), std::move(taken->socket), false);
    if (!connection) return tls_handshake_error_object("server", connection.error());
    // The server name stays empty, as no name is read from the client here.
    return new_tls_stream_value(std::move(*connection), std::move(taken->peer), "", false);
}

}  // namespace zorv
