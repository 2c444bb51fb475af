// Local TCP endpoints: listeners, accepting, and probing whether an address
// can be bound. None of these consults the outbound destination policy.
#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>

#include "files/confined_path.hpp"  // os_error_text
#include "interpreter/native_functions/net/internal.hpp"
#include "interpreter/native_functions/net/sockets.hpp"
#include "net/socket_address.hpp"
#include "net/socket_destinations.hpp"

namespace zorv {

namespace {

// The number of connections that may wait for `tcp_accept`; the system may apply a lower cap.
constexpr int kBacklog = 128;

// A close-on-exec listening socket on `address`, with address reuse.
Result<SocketFd, std::string> listen_on(const SocketAddress& address) {
    // The descriptor goes straight into a `SocketFd`, so the early returns below need no cleanup
    // of their own. Each failure reads `errno` directly after the call that set it.
    SocketFd socket(::socket(address.ip.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return fail(os_error_text(errno));
    int on = 1;
    // Has to be set before `bind`, which is where it takes effect. Without it, a restarted
    // listener could be refused its port while old connections linger in TIME_WAIT.
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return fail(os_error_text(errno));
    sockaddr_storage storage;
    socklen_t length = to_sockaddr(address, storage);
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) return fail(os_error_text(errno));
    if (::listen(socket.get(), kBacklog) != 0) return fail(os_error_text(errno));
    return socket;
}

// The keys every probe answer has, then the scope keys when classified.
DictMap probe_fields(std::string address, const IpClassification* kind) {
    DictMap fields;
    dict_insert(fields, "schema_version", value_string_from_str("zorv.net.tcp-bind-probe.v1"));
    dict_insert(fields, "address", value_string_from_owned(std::move(address)));
    // A null `kind` means the address could not be parsed; both keys are then left out instead of
    // being filled with a made-up scope.
    if (kind) {
        dict_insert(fields, "scope", value_string_from_str(kind->scope));
        dict_insert(fields, "publicly_routable", Value::from_bool(kind->publicly_routable));
    }
    return fields;
}

// `ok` repeats `bindable`, so a failed probe is still an ordinary dictionary and not an error
// object.
Value probe_answer(DictMap fields, bool bindable, std::string_view code) {
    dict_insert(fields, "bindable", Value::from_bool(bindable));
    dict_insert(fields, "ok", Value::from_bool(bindable));
    dict_insert(fields, "code", value_string_from_str(code));
    return Value::new_dict(std::move(fields));
}

}  // namespace

// Tries the resolved addresses in order and keeps the first that can listen. The value carries the
// host and port as requested, so a listener on port 0 does not show the port the system chose.
NativeOutcome net_tcp_listen(NetArgs args) {
    if (args.size() != 2 || !args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Int)) {
        return native_failure("tcp_listen requires (string_host, int_port) arguments");
    }
    std::string addr = format_host_port(args[0].text(), args[1].as_int());
    auto addrs = resolve_socket_target(addr);
    if (!addrs) return network_error_object("Failed to bind TCP listener on '" + addr + "': " + addrs.error());
    // This text survives only if the address list is empty; otherwise each failure replaces it and
    // the last one is reported.
    std::string last_error = "could not resolve to any addresses";
    for (const SocketAddress& address : *addrs) {
        auto socket = listen_on(address);
        if (!socket) {
            last_error = std::move(socket).error();
            continue;
        }
        // Leaves the listener in blocking mode, so `tcp_accept` waits until `tcp_set_nonblocking`
        // changes that. Failing to read the flags does not spoil the listener.
        int flags = ::fcntl(socket->get(), F_GETFL);
        if (flags >= 0) ::fcntl(socket->get(), F_SETFL, flags & ~O_NONBLOCK);
        return tcp_listener_value(std::move(addr), std::move(*socket));
    }
    return network_error_object("Failed to bind TCP listener on '" + addr + "': " + last_error);
}

// The cell lock is held while `accept4` waits, so a second accept or a mode change on the same
// listener waits too.
NativeOutcome net_tcp_accept(NetArgs args) {
    if (args.size() != 1 || !tcp_listener_cell(args[0])) return native_failure("tcp_accept requires a TcpListener argument");
    auto locked = lock_shared_network(*tcp_listener_cell(args[0]), "tcp_accept");
    if (!locked) return network_error_object(std::move(locked).error());
    int listener = locked->socket().get();
    sockaddr_storage storage{};
    for (;;) {
        // `accept4` overwrites the length with the size of the peer address, so it is reset for
        // each attempt.
        socklen_t length = sizeof storage;
        SocketFd accepted(::accept4(listener, reinterpret_cast<sockaddr*>(&storage), &length, SOCK_CLOEXEC));
        if (!accepted.valid() && errno == EINTR) continue;
        if (!accepted.valid()) {
            // On a non-blocking listener with nothing pending this is a would-block error, which
            // the helper words as a timeout.
            return network_error_object(network_io_error_message("Failed to accept connection", errno, listener));
        }
        // The timeouts are set before the stream is handed out; if that fails, the caller gets the
        // error and no stream.
        if (auto timed = set_tcp_io_timeouts(accepted.get(), "tcp_accept"); !timed) {
            return network_error_object(std::move(timed).error());
        }
        std::string peer = socket_address_text(from_sockaddr(reinterpret_cast<sockaddr*>(&storage)));
        return tcp_stream_value(std::move(peer), std::move(accepted));
    }
}

// Finds out by really binding and listening, then drops the socket. An unusable or malformed
// address is a normal answer with a code; only a wrong argument is a failure.
NativeOutcome net_tcp_bind_probe(NetArgs args) {
    if (args.size() != 1 || !args[0].is(ValueTag::Str)) {
        return native_failure("tcp_bind_probe requires a string IP literal argument");
    }
    auto ip = parse_ip_literal(args[0].text());
    // There is no parsed address to format here, so the text is echoed as passed.
    if (!ip) return probe_answer(probe_fields(args[0].text(), nullptr), false, "TCP_BIND_PROBE_ADDRESS_INVALID");
    IpClassification kind = classify_ip(*ip);
    // Port 0 lets the system pick a free port, so the answer is about the address and not about
    // any particular port. The listening socket is a temporary that ends with this statement.
    bool bindable = listen_on(SocketAddress{*ip, 0}).ok();
    return probe_answer(probe_fields(format_ip_address(*ip), &kind), bindable,
                        bindable ? "TCP_BIND_PROBE_AVAILABLE" : "TCP_BIND_PROBE_UNAVAILABLE");
}

}  // namespace zorv
