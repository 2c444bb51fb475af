// TCP streams: connecting under the destination policy, sending, receiving,
// timeouts and closing. Argument and state mistakes are plain errors;
// refusals and socket failures come back as error objects.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <vector>

#include "files/confined_path.hpp"  // os_error_text
#include "interpreter/native_functions/net/file_range.hpp"
#include "interpreter/native_functions/net/internal.hpp"
#include "interpreter/native_functions/net/sockets.hpp"
#include "net/network_body_size.hpp"
#include "net/socket_address.hpp"
#include "net/socket_destinations.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Ten minutes. The error text in `net_tcp_set_timeouts` spells this number out, so the two must
// change together.
constexpr int64_t kMaxTimeoutMs = 600'000;

// Runs `body` on the open socket of the stream under its lock; a poisoned
// lock is an error object, a closed stream a plain error.
template <typename Body>
NativeOutcome with_open_stream(const Value& value, std::string_view label, Body body) {
    // The cell is dereferenced unchecked, so callers must have tested the value with `is_stream`.
    // The lock lasts until `body` returns: a receive that blocks also holds up sends and closes on
    // the same stream.
    auto locked = lock_shared_network(*tcp_stream_cell(value), label);
    if (!locked) return network_error_object(std::move(locked).error());
    SocketFd& socket = locked->socket();
    if (!socket.valid()) return native_failure(std::string(label) + ": TCP stream is closed or upgraded");
    // The descriptor is only borrowed; `body` must not close it or keep it after returning.
    return body(socket.get());
}

bool is_stream(const Value& value) { return tcp_stream_cell(value) != nullptr; }

// Bytes that are valid UTF-8 come back as text, others as bytes.
Value received_value(std::vector<uint8_t> bytes) {
    std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Only the bytes of this one receive are examined. If a chunk ends inside a multi-byte
    // character, say after 2 of its 3 bytes, the whole chunk comes back as bytes.
    if (is_valid_utf8(view)) return value_string_from_str(view);
    return value_bytes(std::move(bytes));
}

// Anything but a string is read as a `BytesObject`, so callers must have checked for those two
// kinds. The view points into the value and must not outlive it.
std::string_view data_bytes(const Value& value) {
    if (value.is(ValueTag::Str)) return value.text();
    const auto& bytes = value.payload<BytesObject>().bytes;
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The peer's address text, or `fallback` when the system cannot say.
std::string peer_text(int fd, std::string fallback) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    // The connection is already made at this point, so a failed lookup only costs the exact
    // address and not the stream.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return fallback;
    return socket_address_text(from_sockaddr(reinterpret_cast<sockaddr*>(&storage)));
}

// 1500 ms becomes 1 s and 500000 µs. A value of 0 would mean no timeout at all, which is why the
// caller refuses it. The error is the raw number, and the caller turns it into text.
Status<int> set_timeout_ms(int fd, int option, int64_t ms) {
    timeval limit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
    if (::setsockopt(fd, SOL_SOCKET, option, &limit, sizeof limit) != 0) return fail(errno);
    return Unit{};
}

Status<int> set_nonblocking(int fd, bool on) {
    // The current flags are read first so that only the non-blocking bit changes and the other
    // status flags survive.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return fail(errno);
    int wanted = on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    if (::fcntl(fd, F_SETFL, wanted) != 0) return fail(errno);
    return Unit{};
}

using Endpoint = int (*)(int, sockaddr*, socklen_t*);

// `getpeername` and `getsockname` have the same signature, so one function serves both ends of the
// connection.
Result<SocketAddress, std::string> endpoint_of(int fd, Endpoint read) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (read(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return fail(os_error_text(errno));
    return from_sockaddr(reinterpret_cast<sockaddr*>(&storage));
}

// The prefix "peer" gives the keys `peer_address`, `peer_ip` and `peer_port`.
void insert_endpoint(DictMap& fields, std::string_view prefix, const SocketAddress& address) {
    std::string key(prefix);
    dict_insert(fields, key + "_address", value_string_from_owned(socket_address_text(address)));
    dict_insert(fields, key + "_ip", value_string_from_owned(format_ip_address(address.ip)));
    dict_insert(fields, key + "_port", Value::from_int(address.port));
}

}  // namespace

// The stream's peer text is the host and port as requested, not the address that was reached;
// `net_tcp_connect_bound` asks the socket instead.
NativeOutcome net_tcp_connect(NetArgs args) {
    if (args.size() != 2 || !args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Int)) {
        return native_failure("tcp_connect requires (string_host, int_port) arguments");
    }
    const std::string& host = args[0].text();
    int64_t port = args[1].as_int();
    // The destination check has to pass before any connection attempt, and its refusal is an error
    // object and not a plain failure.
    if (auto checked = check_socket_destination(host, port, "tcp_connect"); !checked) {
        return network_error_object(std::move(checked).error());
    }
    std::string target = format_host_port(host, port);
    auto socket = connect_tcp_checked(target, "tcp_connect");
    if (!socket) return network_error_object(std::move(socket).error());
    return tcp_stream_value(std::move(target), std::move(*socket));
}

NativeOutcome net_tcp_connect_bound(NetArgs args) {
    if (args.size() != 3 || !args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Int) || !args[2].is(ValueTag::Str)) {
        return native_failure("tcp_connect_bound requires (string_host, int_port, string_source_ip) arguments");
    }
    const std::string& host = args[0].text();
    int64_t port = args[1].as_int();
    if (auto checked = check_socket_destination(host, port, "tcp_connect_bound"); !checked) {
        return network_error_object(std::move(checked).error());
    }
    auto socket = tcp_connect_bound(host, static_cast<uint16_t>(port), args[2].text());
    if (!socket) return network_error_object(std::move(socket).error());
    // Must be read before the socket is moved into the value on the next line. The requested host
    // and port stand in if the lookup fails.
    std::string peer = peer_text(socket->get(), format_host_port(host, port));
    return tcp_stream_value(std::move(peer), std::move(*socket));
}

// Sends everything or reports an error. After an error part of the data may already have gone out,
// and the message does not say how much.
NativeOutcome net_tcp_send(NetArgs args) {
    if (args.size() != 2 || !is_stream(args[0]) || !(args[1].is(ValueTag::Str) || args[1].is(ValueTag::Bytes))) {
        return native_failure("tcp_send requires (TcpStream, string_or_bytes_data) arguments");
    }
    std::string_view data = data_bytes(args[1]);
    return with_open_stream(args[0], "tcp_send", [&](int fd) -> NativeOutcome {
        size_t done = 0;
        // One call may take only part of the data: if 6 of 10 bytes are taken, the next round
        // starts at byte 6 with 4 left. Empty data skips the loop and returns 0.
        while (done < data.size()) {
            // With MSG_NOSIGNAL a connection broken by the peer gives an error here; without it
            // SIGPIPE would be raised, which by default ends the process.
            ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            // An interrupted call sent nothing, so the same range is tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return network_error_object(network_io_error_message("Failed to send data over TCP", errno, fd));
            // No progress without an error would make this loop spin, so it ends the send.
            if (n == 0) return network_error_object("Failed to send data over TCP: failed to write whole buffer");
            done += static_cast<size_t>(n);
        }
        return Value::from_int(static_cast<int64_t>(data.size()));
    });
}

NativeOutcome net_tcp_send_file_range(NetArgs args) {
    if (args.size() != 4 || !is_stream(args[0]) || !args[1].is(ValueTag::Str) || !args[2].is(ValueTag::Int) ||
        !args[3].is(ValueTag::Int)) {
        return native_failure("tcp_send_file_range requires (TcpStream, string_path, int_offset, int_count) arguments");
    }
    // The stream stays locked for the whole transfer, so no other native can mix its bytes into
    // the file's.
    return with_open_stream(args[0], "tcp_send_file_range", [&](int fd) -> NativeOutcome {
        // Makes one successful `send` per call and may report fewer bytes than it was given; the
        // rest is left to `send_file_range`. Failures here carry just the system's text, without
        // the timeouts that `tcp_send` names.
        auto write = [fd](const uint8_t* data, size_t size) -> Result<size_t, std::string> {
            for (;;) {
                ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
                if (n >= 0) return static_cast<size_t>(n);
                if (errno != EINTR) return fail(os_error_text(errno));
            }
        };
        auto sent = send_file_range("tcp_send_file_range", args[1].text(), args[2].as_int(), args[3].as_int(), write);
        if (!sent) return network_error_object(std::move(sent).error());
        return Value::from_int(static_cast<int64_t>(*sent));
    });
}

// Does a single successful `recv`, so the result may be shorter than the requested size. A caller
// that needs an exact amount has to call again.
NativeOutcome net_tcp_receive(NetArgs args) {
    if (args.size() != 2 || !is_stream(args[0]) || !args[1].is(ValueTag::Int)) {
        return native_failure("tcp_receive requires (TcpStream, int_size) arguments");
    }
    // The size is checked before the lock is taken and the buffer allocated, so a refused size
    // costs neither.
    auto size = validate_network_body_size(args[1].as_int(), "tcp_receive");
    if (!size) return native_failure(std::move(size).error());
    return with_open_stream(args[0], "tcp_receive", [&](int fd) -> NativeOutcome {
        std::vector<uint8_t> buffer(*size);
        for (;;) {
            ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                return network_error_object(network_io_error_message("Failed to receive data from TCP", errno, fd));
            }
            // Cuts the buffer to what arrived. With a non-zero size, 0 bytes means the peer has
            // finished sending, and the result is an empty value, not an error.
            buffer.resize(static_cast<size_t>(n));
            return received_value(std::move(buffer));
        }
    });
}

NativeOutcome net_tcp_close(NetArgs args) {
    // For a listener this only reports success: the socket stays open until the last value sharing
    // it goes.
    if (args.size() == 1 && tcp_listener_cell(args[0])) return Value::from_bool(true);
    if (args.size() != 1 || !is_stream(args[0])) {
        return native_failure("tcp_close requires a TcpStream or TcpListener argument");
    }
    // Locks the cell directly because `with_open_stream` would fail on a closed stream, while
    // closing twice is allowed and returns true.
    auto locked = lock_shared_network(*tcp_stream_cell(args[0]), "tcp_close");
    if (!locked) return network_error_object(std::move(locked).error());
    // Moving the socket out marks the stream as closed for every value that shares the cell. The
    // local is declared after the lock, so it is destroyed before the lock is released.
    SocketFd socket = std::move(locked->socket());
    // Ends both directions of the connection explicitly; the check skips this when the stream was
    // already closed.
    if (socket.valid()) ::shutdown(socket.get(), SHUT_RDWR);
    return Value::from_bool(true);
}

// All four readings are taken before the dictionary is built, so the caller gets either a complete
// answer or a failure. Failures of the system calls are plain failures here, unlike in the send
// and receive natives.
NativeOutcome net_tcp_info(NetArgs args) {
    if (args.size() != 1 || !is_stream(args[0])) return native_failure("tcp_info requires a TcpStream argument");
    return with_open_stream(args[0], "tcp_info", [](int fd) -> NativeOutcome {
        auto peer = endpoint_of(fd, ::getpeername);
        if (!peer) return native_failure("tcp_info failed to read peer address: " + peer.error());
        auto local = endpoint_of(fd, ::getsockname);
        if (!local) return native_failure("tcp_info failed to read local address: " + local.error());
        auto read_ms = socket_timeout_ms(fd, SO_RCVTIMEO);
        if (!read_ms) return native_failure("tcp_info failed to read receive timeout: " + read_ms.error());
        auto write_ms = socket_timeout_ms(fd, SO_SNDTIMEO);
        if (!write_ms) return native_failure("tcp_info failed to read send timeout: " + write_ms.error());
        DictMap fields;
        dict_insert(fields, "schema", value_string_from_str("zorv.tcp.info.v1"));
        insert_endpoint(fields, "peer", *peer);
        insert_endpoint(fields, "local", *local);
        dict_insert(fields, "read_timeout_ms", Value::from_int(*read_ms));
        dict_insert(fields, "write_timeout_ms", Value::from_int(*write_ms));
        return Value::new_dict(std::move(fields));
    });
}

NativeOutcome net_tcp_set_timeouts(NetArgs args) {
    if (args.size() != 3 || !is_stream(args[0]) || !args[1].is(ValueTag::Int) || !args[2].is(ValueTag::Int)) {
        return native_failure("tcp_set_timeouts requires (TcpStream, int_read_ms, int_write_ms) arguments");
    }
    int64_t read_ms = args[1].as_int(), write_ms = args[2].as_int();
    // Both values are checked before either is applied. Zero is refused because the system takes
    // it as "wait forever".
    if (read_ms < 1 || read_ms > kMaxTimeoutMs || write_ms < 1 || write_ms > kMaxTimeoutMs) {
        return native_failure("tcp_set_timeouts requires timeout values between 1 and 600000 milliseconds");
    }
    return with_open_stream(args[0], "tcp_set_timeouts", [&](int fd) -> NativeOutcome {
        if (auto set = set_timeout_ms(fd, SO_RCVTIMEO, read_ms); !set) {
            return native_failure("tcp_set_timeouts failed to set receive timeout: " + os_error_text(set.error()));
        }
        // If this second step fails, the new receive timeout set above stays in force.
        if (auto set = set_timeout_ms(fd, SO_SNDTIMEO, write_ms); !set) {
            return native_failure("tcp_set_timeouts failed to set send timeout: " + os_error_text(set.error()));
        }
        return Value::from_bool(true);
    });
}

NativeOutcome net_tcp_set_nonblocking(NetArgs args) {
    // The count is tested first so that `args[0]` is not read from an empty argument list.
    bool listener = args.size() == 2 && tcp_listener_cell(args[0]);
    if (args.size() != 2 || !(listener || is_stream(args[0])) || !args[1].is(ValueTag::Bool)) {
        return native_failure("tcp_set_nonblocking requires (TcpStream/TcpListener, bool) arguments");
    }
    bool on = args[1].as_bool();
    if (listener) {
        // There is no check for a closed socket as there is for streams, since closing a listener
        // leaves its socket in place. The lock also means that this waits for a `tcp_accept` in
        // progress.
        auto locked = lock_shared_network(*tcp_listener_cell(args[0]), "tcp_set_nonblocking");
        if (!locked) return network_error_object(std::move(locked).error());
        if (auto set = set_nonblocking(locked->socket().get(), on); !set) {
            return network_error_object("Failed to set TCP listener non-blocking mode: " + os_error_text(set.error()));
        }
        return Value::from_bool(true);
    }
    // Once this is on, a send or receive that would have to wait fails at once, with an error
    // object worded as a timeout.
    return with_open_stream(args[0], "tcp_set_nonblocking", [&](int fd) -> NativeOutcome {
        if (auto set = set_nonblocking(fd, on); !set) {
            return network_error_object("Failed to set TCP stream non-blocking mode: " + os_error_text(set.error()));
        }
        return Value::from_bool(true);
    });
}

}  // namespace zorv
