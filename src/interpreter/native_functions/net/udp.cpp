// UDP sockets: one datagram per call each way. Only sending passes the
// outbound destination policy; binding is local.
#include <sys/socket.h>

#include <cerrno>
#include <vector>

#include "files/confined_path.hpp"  // os_error_text
#include "interpreter/native_functions/net/internal.hpp"
#include "interpreter/native_functions/net/sockets.hpp"
#include "net/network_body_size.hpp"
#include "net/socket_address.hpp"
#include "net/socket_destinations.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Resolves, binds and drives UDP sockets for script calls. Binding tries the resolved local
// addresses in turn and wraps the first socket that binds in a script value. Sending and receiving
// take that value, lock the shared socket and use its descriptor while the lock is held. Wrong
// arguments end as a native failure, whereas network trouble comes back as an error object.
Result<SocketFd, std::string> bind_udp(const SocketAddress& address) {
    SocketFd socket(::socket(address.ip.v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return fail(os_error_text(errno));
    // sockaddr_storage has room for either address family; the returned length tells bind how much
    // of it is filled.
    sockaddr_storage storage;
    socklen_t length = to_sockaddr(address, storage);
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) return fail(os_error_text(errno));
    return socket;
}

}  // namespace

NativeOutcome net_udp_bind(NetArgs args) {
    if (args.size() != 2 || !args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Int)) {
        return native_failure("udp_bind requires (string_host, int_port) arguments");
    }
    std::string addr = format_host_port(args[0].text(), args[1].as_int());
    auto addrs = resolve_socket_target(addr);
    if (!addrs) return network_error_object("Failed to bind UDP socket on '" + addr + "': " + addrs.error());
    // Reported as it stands only when the address list is empty; otherwise each failed bind
    // overwrites it.
    std::string last_error = "could not resolve to any addresses";
    // If the first of two addresses fails to bind and the second succeeds, the caller gets the
    // second socket and never hears of the first. If both fail, only the second error is reported.
    for (const SocketAddress& address : *addrs) {
        auto socket = bind_udp(address);
        if (!socket) {
            last_error = std::move(socket).error();
            continue;
        }
        // A timeout failure ends the call at once; the remaining addresses are not tried.
        if (auto timed = set_udp_io_timeouts(socket->get()); !timed) return network_error_object(std::move(timed).error());
        return udp_socket_value(std::move(addr), std::move(*socket));
    }
    return network_error_object("Failed to bind UDP socket on '" + addr + "': " + last_error);
}

NativeOutcome net_udp_send_to(NetArgs args) {
    if (args.size() != 4 || !udp_socket_cell(args[0]) || !(args[1].is(ValueTag::Str) || args[1].is(ValueTag::Bytes)) ||
        !args[2].is(ValueTag::Str) || !args[3].is(ValueTag::Int)) {
        return native_failure("udp_send_to requires (UdpSocket, string_or_bytes_data, string_host, int_port) arguments");
    }
    // Resolved before the lock is taken, so a slow name lookup does not hold up other users of the
    // socket. The datagram goes to this resolved address, and the name is not looked up again.
    auto destination = resolve_udp_destination(args[2].text(), args[3].as_int());
    if (!destination) return network_error_object(std::move(destination).error());
    auto locked = lock_shared_network(*udp_socket_cell(args[0]), "udp_send");
    if (!locked) return network_error_object(std::move(locked).error());
    // The descriptor is borrowed: `locked` has to stay in scope until the last system call on it.
    int fd = locked->socket().get();
    // A view into the argument's own storage, not a copy. The length travels with it, so zero
    // bytes inside the data are sent like any others.
    std::string_view data;
    if (args[1].is(ValueTag::Str)) {
        data = args[1].text();
    } else {
        const auto& bytes = args[1].payload<BytesObject>().bytes;
        data = {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }
    sockaddr_storage storage;
    socklen_t length = to_sockaddr(*destination, storage);
    for (;;) {
        ssize_t n = ::sendto(fd, data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&storage), length);
        // A signal interrupted the call before anything was sent, so the whole datagram is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::string msg = "Failed to send UDP datagram to '" + socket_address_text(*destination) + "'";
            return network_error_object(network_io_error_message(msg, errno, fd));
        }
        return Value::from_int(n);
    }
}

NativeOutcome net_udp_receive_from(NetArgs args) {
    if (args.size() != 2 || !udp_socket_cell(args[0]) || !args[1].is(ValueTag::Int)) {
        return native_failure("udp_receive_from requires (UdpSocket, int_size) arguments");
    }
    auto size = validate_network_body_size(args[1].as_int(), "udp_receive_from");
    // A size out of range is the script's mistake, hence a native failure and not an error object.
    if (!size) return native_failure(std::move(size).error());
    auto locked = lock_shared_network(*udp_socket_cell(args[0]), "udp_receive");
    if (!locked) return network_error_object(std::move(locked).error());
    int fd = locked->socket().get();
    std::vector<uint8_t> buffer(*size);
    sockaddr_storage from{};
    for (;;) {
        // Set again on each attempt, because recvfrom takes the capacity from it and writes the
        // address length back.
        socklen_t length = sizeof from;
        ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return network_error_object(network_io_error_message("Failed to receive UDP datagram", errno, fd));
        // Cuts the buffer to what arrived. A datagram longer than the buffer loses its tail, and
        // zero bytes means an empty datagram, not a closed peer.
        buffer.resize(static_cast<size_t>(n));
        break;
    }
    std::string_view view(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    DictMap fields;
    // The type depends on the content: the bytes 68 69 arrive as the string "hi", a lone FF as
    // bytes. Scripts have to expect both.
    dict_insert(fields, "data", is_valid_utf8(view) ? value_string_from_str(view) : value_bytes(buffer));
    dict_insert(fields, "from", value_string_from_owned(socket_address_text(from_sockaddr(reinterpret_cast<sockaddr*>(&from)))));
    // Counts bytes, not characters: "é" in UTF-8 gives 2.
    dict_insert(fields, "size", Value::from_int(static_cast<int64_t>(buffer.size())));
    return Value::new_dict(std::move(fields));
}

NativeOutcome net_udp_close(NetArgs args) {
    if (args.size() != 1 || !udp_socket_cell(args[0])) return native_failure("udp_close requires a UdpSocket argument");
    return Value::from_bool(true);
}

}  // namespace zorv
