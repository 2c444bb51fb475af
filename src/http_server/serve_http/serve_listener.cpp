// Binding for the serve command; the library only ever sees a ready socket.
#include "http_server/serve_http/serve_listener.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>

#include "files/confined_path.hpp"

namespace zorv {

namespace {

// Opens the listening TCP socket for a "host:port" text. bind_serve_listener first tries to read
// it as a numeric address, which needs no name lookup, and a failure to bind such an address is
// final. Any other text goes to bind_resolved, which offers each address found by getaddrinfo to
// bind_one until one succeeds. SocketAddress pairs storage large enough for either IP family with
// the length that bind needs.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

std::optional<uint16_t> parse_port(std::string_view text) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is not a digit, so the end check is what
    // rejects "80x". 65535 passes and 65536 does not; 0 passes too and lets the system pick a
    // port.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

// "a.b.c.d:port" or "[v6]:port".
std::optional<SocketAddress> numeric_address(std::string_view address) {
    // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:8080"
    // splits into "[::1]" and "8080".
    size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto port = parse_port(address.substr(colon + 1));
    if (!port) return std::nullopt;
    std::string host(address.substr(0, colon));
    SocketAddress out;
    // The size test keeps "[]" out. For "[::1]", 5 bytes long, the 3 between the brackets go to
    // inet_pton.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
        if (::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6->sin6_addr) != 1) return std::nullopt;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(*port);
        out.length = sizeof *v6;
        return out;
    }
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) != 1) return std::nullopt;
    v4->sin_family = AF_INET;
    v4->sin_port = htons(*port);
    out.length = sizeof *v4;
    return out;
}

Result<FileDescriptor, int> bind_one(const sockaddr* address, socklen_t length) {
    // The handle owns the socket from the start, so each early return below closes it; errno is
    // copied into the result before that close can change it.
    FileDescriptor socket(::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return fail(errno);
    // Lets a restarted server bind while connections of the previous run linger in TIME_WAIT. The
    // result is ignored because bind reports whether the address can be had.
    int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(socket.get(), address, length) != 0) return fail(errno);
    if (::listen(socket.get(), SOMAXCONN) != 0) return fail(errno);
    return socket;
}

Result<FileDescriptor, std::string> bind_resolved(std::string_view address) {
    size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return fail(std::string("invalid socket address"));
    std::string host(address.substr(0, colon));
    std::string port(address.substr(colon + 1));
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    // getaddrinfo returns its own error codes, not errno values, so they need gai_strerror.
    if (int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); status != 0) {
        return fail(std::string(::gai_strerror(status)));
    }
    // Stands in for an empty address list; otherwise the error of the last address tried is
    // reported.
    int last_error = EADDRNOTAVAIL;
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        auto socket = bind_one(entry->ai_addr, entry->ai_addrlen);
        if (socket) {
            ::freeaddrinfo(found);
            return std::move(socket.value());
        }
        last_error = socket.error();
    }
    ::freeaddrinfo(found);
    return fail(os_error_text(last_error));
}

}  // namespace

Result<FileDescriptor, std::string> bind_serve_listener(std::string_view address) {
    if (auto numeric = numeric_address(address)) {
        auto socket = bind_one(reinterpret_cast<const sockaddr*>(&numeric->storage), numeric->length);
        if (!socket) return fail(os_error_text(socket.error()));
        return std::move(socket.value());
    }
    return bind_resolved(address);
}

}  // namespace zorv
