// The TlsStream value and the info records of both TLS kinds. A stream's
// facts are captured once after the handshake, so they stay readable
// after the stream is closed.
#include <openssl/err.h>

#include "interpreter/native_functions/tls/internal.hpp"

namespace zorv {

NativeOutcome tls_error_object(std::string message) {
    return value_error_object(std::move(message), {}, std::nullopt, std::nullopt);
}

// Expects a completed handshake, because protocol, cipher and peer certificate are read from the
// session right here. It takes over the connection, which from then on belongs to the shared
// session.
Value new_tls_stream_value(TlsConnection connection, std::string peer_address, std::string server_name,
                           bool peer_verified) {
    // A borrowed pointer, used only before the connection is moved away below.
    SSL* ssl = connection.ssl.get();
    auto stream = Ref<TlsStreamObject>::make();
    stream->peer_address = std::move(peer_address);
    stream->server_name = std::move(server_name);
    stream->protocol = SSL_get_version(ssl);
    const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl);
    stream->cipher = cipher ? SSL_CIPHER_get_name(cipher) : "UNKNOWN";
    // The get0 call lends the certificate without adding a reference, so it must not be freed
    // here. When the peer presented none, the digest stays unset and tls_info shows null.
    if (X509* peer = SSL_get0_peer_certificate(ssl)) stream->peer_certificate_sha256 = certificate_sha256_hex(peer);
    // Drops errors the lookups may have queued, so they cannot distort a later SSL_get_error.
    ERR_clear_error();
    // Taken from the caller as it is; nothing here checks the certificate.
    stream->peer_verified = peer_verified;
    stream->session = std::make_shared<SharedTlsSession>();
    // Needs no lock, as no other copy of the stream exists yet.
    stream->session->connection = std::move(connection);
    return Value::from_object(ValueTag::TlsStream, std::move(stream));
}

namespace {

// Reads only the captured fields and never the session, so it takes no lock and does not wait for
// a transfer running on another copy.
Value stream_info(const TlsStreamObject& stream) {
    DictMap map;
    dict_insert(map, "schema_version", value_string_from_str("zorv.tls.info.v1"));
    dict_insert(map, "kind", value_string_from_str("stream"));
    dict_insert(map, "peer_address", value_string_from_str(stream.peer_address));
    dict_insert(map, "server_name", value_string_from_str(stream.server_name));
    dict_insert(map, "protocol", value_string_from_str(stream.protocol));
    dict_insert(map, "cipher", value_string_from_str(stream.cipher));
    dict_insert(map, "peer_verified", Value::from_bool(stream.peer_verified));
    dict_insert(map, "peer_certificate_sha256", stream.peer_certificate_sha256
                                                    ? value_string_from_str(*stream.peer_certificate_sha256)
                                                    : Value::null());
    return Value::new_dict(std::move(map));
}

// Shares the schema version with the stream record; `kind` tells a reader which other keys to
// expect.
Value acceptor_info(const TlsAcceptorObject& acceptor) {
    DictMap map;
    dict_insert(map, "schema_version", value_string_from_str("zorv.tls.info.v1"));
    dict_insert(map, "kind", value_string_from_str("acceptor"));
    dict_insert(map, "certificate_sha256", value_string_from_str(acceptor.certificate_sha256));
    dict_insert(map, "min_protocol", value_string_from_str(acceptor.min_protocol));
    return Value::new_dict(std::move(map));
}

}  // namespace

NativeOutcome tls_info_native(TlsArgs args) {
    if (args.size() == 1 && args[0].is(ValueTag::TlsStream)) return stream_info(args[0].payload<TlsStreamObject>());
    if (args.size() == 1 && args[0].is(ValueTag::TlsAcceptor)) {
        return acceptor_info(args[0].payload<TlsAcceptorObject>());
    }
    return tls_plain_error("tls_info requires a TlsStream or TlsAcceptor");
}

}  // namespace zorv
