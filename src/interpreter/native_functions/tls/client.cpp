// The client side: tls_connect opens its own connection under the
// destination policy; tls_upgrade_client takes over an open TcpStream.
#include "interpreter/native_functions/tls/internal.hpp"
#include "net/network_policy.hpp"
#include "net/socket_destinations.hpp"

namespace zorv {

namespace {

// The client context of the optional third argument; the failure is the
// value to raise.
Result<SslContextPtr, NativeOutcome> client_context_for(TlsArgs args) {
    // The defaults stand when there is no third argument. Both callers must have checked the
    // argument count and keep their options in third place.
    TlsClientOptions options;
    if (args.size() == 3) {
        auto parsed = parse_tls_client_options(args[2]);
        if (!parsed) return fail(tls_plain_error(std::move(parsed.error())));
        options = std::move(*parsed);
    }
    auto context = build_tls_client_context(options);
    if (!context) return fail(tls_error_object(std::move(context.error())));
    return std::move(*context);
}

NativeOutcome client_stream(SSL_CTX* context, SocketFd socket, std::string peer_address, std::string server_name) {
    // The handshake needs the name to check the certificate, so server_name is moved away only
    // after it.
    auto connection = tls_client_handshake(context, std::move(socket), server_name);
    if (!connection) return tls_handshake_error_object("client", connection.error());
    return new_tls_stream_value(std::move(*connection), std::move(peer_address), std::move(server_name), true);
}

}  // namespace

NativeOutcome tls_connect_native(TlsArgs args) {
    if (args.size() < 2 || args.size() > 3 || !args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Int)) {
        return tls_plain_error("tls_connect requires (string_host, int_port, optional_options) arguments");
    }
    const std::string& host = args[0].text();
    int64_t port = args[1].as_int();
    // Runs before any other work, so a refused destination never reaches the options or the
    // network.
    auto allowed = check_socket_destination(host, port, "tls_connect");
    if (!allowed) return tls_error_object(std::move(allowed.error()));
    // Built before connecting, so bad options or certificates fail without opening a connection.
    auto context = client_context_for(args);
    if (!context) return std::move(context.error());
    // Serves both as the address to dial and as the peer address of the stream, such as
    // "localhost:443". The certificate is checked against the bare host.
    std::string target = host + ":" + std::to_string(port);
    auto socket = connect_tcp_checked(target, "tls_connect");
    if (!socket) return tls_error_object(std::move(socket.error()));
    return client_stream(context->get(), std::move(*socket), std::move(target), host);
}

NativeOutcome tls_upgrade_client_native(TlsArgs args) {
    if (args.size() < 2 || args.size() > 3) {
        return tls_plain_error("tls_upgrade_client requires (TcpStream, string_server_name, optional_options) arguments");
    }
    if (!args[1].is(ValueTag::Str)) return tls_plain_error("tls_upgrade_client requires a string server_name");
    // Comes before the stream is taken, so a mistake in the options leaves it with the script.
    auto context = client_context_for(args);
    if (!context) return std::move(context.error());
    // After this a failed handshake does not give the stream back.
    auto taken = take_tcp_stream_for_upgrade(args[0], "tls_upgrade_client");
    if (!taken) return std::move(taken.error());
    // The peer address comes from the stream, but the identity to verify is the name the caller
    // gave.
    return client_stream(context->get(), std::move(taken->socket), std::move(taken->peer), args[1].text());
}

}  // namespace zorv
