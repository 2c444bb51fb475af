#pragma once
// Conversions between the policy's socket addresses and the system's
// sockaddr forms, and the texts scripts see for them.
#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>

#include "net/network_policy.hpp"

namespace zorv {

// Fills `out` and gives the length the socket calls take.
socklen_t to_sockaddr(const SocketAddress& address, sockaddr_storage& out);
// An AF_INET or AF_INET6 address; anything else reads as 0.0.0.0:0.
SocketAddress from_sockaddr(const sockaddr* address);

// An IPv4 text of four decimal octets, or an IPv6 text without brackets,
// zone or prefix; nothing else.
std::optional<IpAddress> parse_ip_literal(std::string_view text);
// "1.2.3.4:80", or "[::1]:80".
std::string socket_address_text(const SocketAddress& address);

}  // namespace zorv
