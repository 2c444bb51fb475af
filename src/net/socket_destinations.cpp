// Resolution, policy and connection in one place, so that the addresses
// judged by the policy are the very ones a socket connects to.
#include "net/socket_destinations.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>

#include "files/confined_path.hpp"  // os_error_text
#include "net/socket_address.hpp"

namespace zorv {

namespace {

// Applies to each address tried, not to the whole call: three addresses that never answer can take
// about 30 seconds.
constexpr int kConnectLimitMs = 10'000;
constexpr int kIoTimeoutSeconds = 30;

// The order tcp_connect_bound tries its addresses in: IPv4 first, then
// address, then port.
bool socket_address_less(const SocketAddress& a, const SocketAddress& b) {
    // If neither address sorts before the other they are equal, and only then does the port
    // decide.
    if (ip_address_less(a.ip, b.ip)) return true;
    if (ip_address_less(b.ip, a.ip)) return false;
    return a.port < b.port;
}

// Waits for a non-blocking connect to finish within the limit; a signal
// does not restart the clock.
int await_connect(int fd) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectLimitMs);
    for (;;) {
        // Worked out again on each pass, so an interrupted wait resumes with only the time left.
        // The test for zero or less must come before poll, which takes a negative timeout as no
        // limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return ETIMEDOUT;
        pollfd watch{fd, POLLOUT, 0};
        int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errno;
        if (ready == 0) return ETIMEDOUT;
        // POLLOUT only says that the attempt has ended, and a refused connection wakes poll too.
        // SO_ERROR holds the outcome, with 0 for success.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
        return error;
    }
}

// One attempt: a fresh close-on-exec socket, bound to `source` when given,
// connected within the limit and left blocking.
Result<SocketFd, std::string> connect_one(const SocketAddress& target, const IpAddress* source) {
    int family = target.ip.v6 ? AF_INET6 : AF_INET;
    // Non-blocking from the start, so that connect returns at once and await_connect can enforce
    // the limit.
    SocketFd socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid()) return fail(os_error_text(errno));
    sockaddr_storage storage;
    if (source) {
        // Port 0 leaves the choice of source port to the system. The source must be of the
        // target's family, which tcp_connect_bound ensures by filtering its addresses.
        socklen_t length = to_sockaddr(SocketAddress{*source, 0}, storage);
        if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) return fail(os_error_text(errno));
    }
    socklen_t length = to_sockaddr(target, storage);
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        // After EINTR the connection attempt carries on in the background, so it is waited for
        // like EINPROGRESS and connect is not called again.
        int error = errno == EINPROGRESS || errno == EINTR ? await_connect(socket.get()) : errno;
        if (error != 0) return fail(os_error_text(error));
    }
    // F_SETFL replaces the whole set of status flags, so they are read first and only O_NONBLOCK
    // is removed. The socket must block again for the timeouts of set_io_timeouts to have effect.
    int flags = ::fcntl(socket.get(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(os_error_text(errno));
    return socket;
}

// Each limit bounds one blocking call and not a whole transfer: a peer that sends a little every
// few seconds never reaches it.
Status<std::string> set_io_timeouts(int fd, std::string_view op) {
    timeval limit{kIoTimeoutSeconds, 0};
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
        return fail(std::string(op) + " failed to set read timeout: " + os_error_text(errno));
    }
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
        return fail(std::string(op) + " failed to set write timeout: " + os_error_text(errno));
    }
    return Unit{};
}

}  // namespace

// Splits at the last ':' (an IPv6 literal's own colons stay with the host)
// and drops the brackets around a literal.
Result<std::vector<SocketAddress>, std::string> resolve_socket_target(std::string_view target) {
    size_t colon = target.rfind(':');
    if (colon == std::string_view::npos) return fail(std::string("invalid socket address"));
    std::string_view host = target.substr(0, colon);
    std::string_view port_text = target.substr(colon + 1);
    uint16_t port = 0;
    // The whole text must be a number that fits 16 bits: "65536" fails through ec, and "80x" fails
    // because parsing ends before the x. "0" is accepted here.
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size()) {
        return fail(std::string("invalid port value"));
    }
    // "[::1]:80" was split into "[::1]" and "80"; the resolver is given "::1".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return resolve_host_port(host, port);
}

// Reads the policy before resolving, so a bad setting fails without a lookup. The list comes back
// in resolver order, and either whole or not at all. It may be empty, which callers have to
// handle.
Result<std::vector<SocketAddress>, std::string> resolve_checked_socket_addrs(std::string_view host, uint16_t port,
                                                                             std::string_view op) {
    auto denied = private_destinations_denied();
    if (!denied) return fail(std::move(denied).error());
    auto addrs = resolve_host_port(host, port);
    if (!addrs) return fail(std::string(op) + " failed to resolve network destination: " + addrs.error());
    if (*denied) {
        if (auto refused = reject_blocked_socket_addrs(*addrs, op); !refused) return fail(std::move(refused).error());
    }
    return addrs;
}

// Has three results: an error, an empty optional when private destinations are allowed and nothing
// was looked up, or the checked addresses. A caller given a list must connect to those addresses,
// as a second lookup of the name could answer differently.
Result<std::optional<std::vector<SocketAddress>>, std::string> pinned_destination_addrs(std::string_view host,
                                                                                       int64_t port,
                                                                                       std::string_view op) {
    if (port < 1 || port > 65535) return fail(std::string(op) + " failed: destination port must be 1-65535");
    auto denied = private_destinations_denied();
    if (!denied) return fail(std::move(denied).error());
    if (!*denied) return std::optional<std::vector<SocketAddress>>();
    auto addrs = resolve_checked_socket_addrs(host, static_cast<uint16_t>(port), op);
    if (!addrs) return fail(std::move(addrs).error());
    // The policy check passes an empty list, so it is refused here; a returned list has at least
    // one address.
    if (addrs->empty()) {
        return fail(std::string(op) + " failed: no socket addresses resolved for '" + std::string(host) + "'");
    }
    return std::optional<std::vector<SocketAddress>>(std::move(addrs).value());
}

// A Unix-domain socket has no IP address to classify, so the policy setting alone decides.
Status<std::string> check_local_socket_destination(std::string_view op) {
    auto denied = private_destinations_denied();
    if (!denied) return fail(std::move(denied).error());
    if (!*denied) return Unit{};
    return fail(std::string(op) +
                " blocked by outbound destination policy 'deny_private' (a Unix-domain socket is a local "
                "destination). Set ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS=1 to allow trusted local/private "
                "destinations.");
}

Result<SocketAddress, std::string> resolve_udp_destination(std::string_view host, int64_t port) {
    if (port < 1 || port > 65535) return fail(std::string("udp_send_to failed: destination port must be 1-65535"));
    auto addrs = resolve_checked_socket_addrs(host, static_cast<uint16_t>(port), "udp_send_to");
    if (!addrs) return fail(std::move(addrs).error());
    if (addrs->empty()) return fail(std::string("udp_send_to failed: no socket addresses resolved"));
    // Takes the resolver's first choice. A datagram send gives no sign of whether the address was
    // reachable, so there is no fallback to the next.
    return addrs->front();
}

// Tries the resolved addresses in the resolver's order and returns the first that connects. The
// list that was judged is the list that is used, with no second lookup.
Result<SocketFd, std::string> connect_tcp_checked(std::string_view target, std::string_view op) {
    std::string name(op);
    auto denied = private_destinations_denied();
    if (!denied) return fail(std::move(denied).error());
    auto addrs = resolve_socket_target(target);
    if (!addrs) return fail(name + " failed to resolve network destination: " + addrs.error());
    if (*denied) {
        if (auto refused = reject_blocked_socket_addrs(*addrs, op); !refused) return fail(std::move(refused).error());
    }
    // Without this test the loop would not run and the final message would end with an empty
    // reason.
    if (addrs->empty()) return fail(name + " failed: no socket addresses resolved for '" + std::string(target) + "'");
    std::string last_error;
    for (const SocketAddress& address : *addrs) {
        auto socket = connect_one(address, nullptr);
        if (!socket) {
            // Only the last failure is kept, so with several addresses the message gives the
            // reason for the final one.
            last_error = std::move(socket).error();
            continue;
        }
        // A connected socket whose timeouts cannot be set ends the call; later addresses are not
        // tried.
        if (auto timed = set_io_timeouts(socket->get(), op); !timed) return fail(std::move(timed).error());
        return socket;
    }
    return fail(name + " failed to connect to '" + std::string(target) + "': " + last_error);
}

// Connects from a chosen local address. The source is checked in full before the destination is
// resolved, so a bad source_ip causes no lookup.
Result<SocketFd, std::string> tcp_connect_bound(std::string_view host, uint16_t port, std::string_view source_ip) {
    const std::string op = "tcp_connect_bound";
    auto source = parse_ip_literal(source_ip);
    if (!source) return fail(op + " failed: source_ip must be an IP literal: invalid IP address syntax");
    // Looks only at the bytes the family uses, four for IPv4 and sixteen for IPv6.
    bool unspecified = std::all_of(source->bytes.begin(), source->bytes.begin() + (source->v6 ? 16 : 4),
                                   [](uint8_t b) { return b == 0; });
    bool multicast = source->v6 ? source->bytes[0] == 0xff : source->bytes[0] >= 224 && source->bytes[0] <= 239;
    if (unspecified || multicast) return fail(op + " failed: source_ip must be a unicast local address");
    auto addrs = resolve_checked_socket_addrs(host, port, op);
    if (!addrs) return fail(std::move(addrs).error());
    std::string destination = std::string(host) + ":" + std::to_string(port);
    if (addrs->empty()) return fail(op + " failed: no destination addresses resolved for '" + destination + "'");
    std::vector<SocketAddress> kept;
    for (const SocketAddress& address : *addrs) {
        // A socket of one family cannot be bound to an address of the other, so such targets could
        // only fail.
        if (address.ip.v6 == source->v6) kept.push_back(address);
    }
    if (kept.empty()) return fail(op + " failed: no destination addresses match source_ip address family");
    std::sort(kept.begin(), kept.end(), socket_address_less);
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    std::string last_error;
    for (const SocketAddress& address : kept) {
        auto socket = connect_one(address, &*source);
        if (!socket) {
            last_error = std::move(socket).error();
            continue;
        }
        if (auto timed = set_io_timeouts(socket->get(), op); !timed) return fail(std::move(timed).error());
        return socket;
    }
    return fail(op + " failed to connect to '" + destination + "' from '" + std::string(source_ip) + "': " + last_error);
}

Status<std::string> set_tcp_io_timeouts(int fd, std::string_view op) { return set_io_timeouts(fd, op); }
// Errors from this one start with udp_bind, whichever native calls it.
Status<std::string> set_udp_io_timeouts(int fd) { return set_io_timeouts(fd, "udp_bind"); }

}  // namespace zorv
