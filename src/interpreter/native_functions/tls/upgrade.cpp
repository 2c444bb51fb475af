// Upgrades take the socket out of a TcpStream: from then on the TLS side
// owns it, whether or not the handshake succeeds, and every copy of the
// TCP value reports the stream closed.
#include "interpreter/native_functions/net/sockets.hpp"
#include "interpreter/native_functions/tls/internal.hpp"

namespace zorv {

Result<UpgradedTcpSocket, Value> take_tcp_stream_for_upgrade(const Value& value, std::string_view op) {
    SharedTcpStreamSocket* cell = tcp_stream_cell(value);
    if (!cell) return fail(value_error(std::string(op) + " requires a TcpStream"));
    auto lock = lock_shared_network(*cell, op);
    if (!lock) return fail(*tls_error_object(std::string(op) + ": shared TLS lock poisoned"));
    if (!lock->socket().valid()) return fail(value_error(std::string(op) + ": TCP stream is closed or already upgraded"));
    return UpgradedTcpSocket{std::move(lock->socket()), value.payload<TcpStreamObject>().peer};
}

}  // namespace zorv
