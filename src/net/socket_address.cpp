/*
 * Converts between the policy's SocketAddress and the system's sockaddr structures, and parses and
 * prints address text. Address bytes are in network order on both sides and are copied unchanged,
 * while ports are kept in host order and swapped on the way in and out. The resolver's results
 * come in through from_sockaddr, and connecting code goes out through to_sockaddr.
 */
#include "net/socket_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace zorv {

socklen_t to_sockaddr(const SocketAddress& address, sockaddr_storage& out) {
    // Clears fields not set below, such as the IPv6 scope and flow label, and lets callers reuse
    // one storage.
    std::memset(&out, 0, sizeof out);
    if (address.ip.v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(address.port);
        std::memcpy(&in6->sin6_addr, address.ip.bytes.data(), 16);
        return sizeof(sockaddr_in6);
    }
    auto* in4 = reinterpret_cast<sockaddr_in*>(&out);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(address.port);
    std::memcpy(&in4->sin_addr, address.ip.bytes.data(), 4);
    return sizeof(sockaddr_in);
}

SocketAddress from_sockaddr(const sockaddr* address) {
    SocketAddress out;
    if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        out.ip.v6 = true;
        std::memcpy(out.ip.bytes.data(), &in6->sin6_addr, 16);
        out.port = ntohs(in6->sin6_port);
    } else if (address->sa_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(address);
        std::memcpy(out.ip.bytes.data(), &in4->sin_addr, 4);
        out.port = ntohs(in4->sin_port);
    }
    return out;
}

// inet_pton already refuses leading zeros in IPv4 octets, brackets, zones
// and prefixes; the copy keeps an embedded NUL from cutting the text short.
std::optional<IpAddress> parse_ip_literal(std::string_view text) {
    if (text.empty() || text.size() > 64 || text.find('\0') != std::string_view::npos) return std::nullopt;
    std::string owned(text);
    IpAddress ip;
    if (::inet_pton(AF_INET, owned.c_str(), ip.bytes.data()) == 1) return ip;
    // The buffer can be reused, since a successful IPv6 parse writes all sixteen bytes.
    ip.v6 = true;
    if (::inet_pton(AF_INET6, owned.c_str(), ip.bytes.data()) == 1) return ip;
    return std::nullopt;
}

std::string socket_address_text(const SocketAddress& address) {
    std::string port = std::to_string(address.port);
    // Brackets keep the port's colon apart from the address's own.
    if (address.ip.v6) return "[" + format_ip_address(address.ip) + "]:" + port;
    return format_ip_address(address.ip) + ":" + port;
}

}  // namespace zorv
