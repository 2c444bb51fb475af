#pragma once
// Sockets opened under the outbound destination policy: the addresses
// that pass the policy are exactly the ones connected to, with fixed
// connect and I/O time limits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/network_policy.hpp"
#include "support/result.hpp"
#include "net/socket_fd.hpp"

namespace zorv {

Result<std::vector<SocketAddress>, std::string> resolve_checked_socket_addrs(std::string_view host, uint16_t port,
                                                                             std::string_view op);
// For clients that open their own sockets (the database libraries): while
// the policy is in force, the addresses of host and port, resolved once and
// judged, the only ones the client may connect to; nothing while it is not,
// and the client resolves as it always has. The port is checked first.
Result<std::optional<std::vector<SocketAddress>>, std::string> pinned_destination_addrs(std::string_view host,
                                                                                       int64_t port,
                                                                                       std::string_view op);
// Refuses a Unix-domain socket while the policy is in force: it reaches
// this machine's own services as surely as loopback does.
Status<std::string> check_local_socket_destination(std::string_view op);
Result<SocketAddress, std::string> resolve_udp_destination(std::string_view host, int64_t port);
// `target` is host, ':' and port (an IPv6 literal in brackets).
Result<SocketFd, std::string> connect_tcp_checked(std::string_view target, std::string_view op);
Result<SocketFd, std::string> tcp_connect_bound(std::string_view host, uint16_t port, std::string_view source_ip);
Status<std::string> set_tcp_io_timeouts(int fd, std::string_view op);
Status<std::string> set_udp_io_timeouts(int fd);

// The addresses of a host:port text in the resolver's order, without any
// policy: for binding local sockets. The message is the resolver's.
Result<std::vector<SocketAddress>, std::string> resolve_socket_target(std::string_view target);

}  // namespace zorv
