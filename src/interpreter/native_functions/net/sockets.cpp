/*
 * Wraps sockets in interpreter values, finds the shared cell behind such a value, and words socket
 * failures. A native gets the cell from its argument, locks it with `lock_shared_network` and then
 * works on the descriptor inside. The cell functions return null for a value of another kind, so
 * they also serve as type checks. When a socket call fails, its message is built from the timeouts
 * in force on that descriptor.
 */
#include "interpreter/native_functions/net/sockets.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <limits>
#include <memory>

#include "files/confined_path.hpp"  // os_error_text

namespace zorv {

namespace {

// The tag test must come first, since the payload may be read as `Object` only when the tag
// matches. The pointer is borrowed from the value.
template <typename Object>
const Object* payload_of(const Value& value) {
    if (!value.is(Object::kTag)) return nullptr;
    return &value.payload<Object>();
}

}  // namespace

// The pointer does not keep the cell alive; the caller must hold the value while using it.
SharedTcpStreamSocket* tcp_stream_cell(const Value& value) {
    const auto* stream = payload_of<TcpStreamObject>(value);
    return stream ? stream->socket.get() : nullptr;
}
SharedTcpListenerSocket* tcp_listener_cell(const Value& value) {
    const auto* listener = payload_of<TcpListenerObject>(value);
    return listener ? listener->socket.get() : nullptr;
}
SharedUdpSocket* udp_socket_cell(const Value& value) {
    const auto* udp = payload_of<UdpSocketObject>(value);
    return udp ? udp->socket.get() : nullptr;
}

Value tcp_stream_value(std::string peer, SocketFd socket) {
    auto stream = Ref<TcpStreamObject>::make();
    stream->peer = std::move(peer);
    stream->socket = std::make_shared<SharedTcpStreamSocket>();
    stream->socket->socket = std::move(socket);
    return host_value(std::move(stream));
}
Value tcp_listener_value(std::string addr, SocketFd socket) {
    auto listener = Ref<TcpListenerObject>::make();
    listener->addr = std::move(addr);
    listener->socket = std::make_shared<SharedTcpListenerSocket>();
    listener->socket->socket = std::move(socket);
    return host_value(std::move(listener));
}
Value udp_socket_value(std::string addr, SocketFd socket) {
    auto udp = Ref<UdpSocketObject>::make();
    udp->addr = std::move(addr);
    udp->socket = std::make_shared<SharedUdpSocket>();
    udp->socket->socket = std::move(socket);
    return host_value(std::move(udp));
}

Value network_error_object(std::string message) {
    return value_error_object(std::move(message), {}, std::nullopt, std::nullopt);
}

// `option` must be one whose value is a `timeval`, such as SO_RCVTIMEO or SO_SNDTIMEO.
Result<int64_t, std::string> socket_timeout_ms(int fd, int option) {
    timeval limit{};
    socklen_t length = sizeof limit;
    if (::getsockopt(fd, SOL_SOCKET, option, &limit, &length) != 0) return fail(os_error_text(errno));
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t seconds = limit.tv_sec;
    // Multiplying would overflow, so huge limits are capped at the maximum. Normally 2 s and
    // 500000 µs give 2500; fractions of a millisecond are cut off.
    if (seconds > kMax / 1000) return kMax;
    return seconds * 1000 + limit.tv_usec / 1000;
}

// The error comes in as a number because the `getsockopt` calls below may overwrite `errno`. `fd`
// must still be open.
std::string network_io_error_message(std::string_view msg, int error, int fd) {
    if (error != EAGAIN && error != EWOULDBLOCK && error != ETIMEDOUT) {
        return std::string(msg) + ": " + os_error_text(error);
    }
    auto read_ms = socket_timeout_ms(fd, SO_RCVTIMEO);
    auto write_ms = socket_timeout_ms(fd, SO_SNDTIMEO);
    // A timeout that cannot be read is shown as 0, so the original error is still reported.
    return std::string(msg) + " timed out after " + std::to_string(read_ms ? *read_ms : 0) + "ms read/" +
           std::to_string(write_ms ? *write_ms : 0) + "ms write timeout policy: " + os_error_text(error);
}

}  // namespace zorv
