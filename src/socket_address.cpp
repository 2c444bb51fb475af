/*
 * Converts between the program's address values, the sockaddr structures of the socket API, and
 * text. An IpAddress holds its bytes in network order, and its v6 flag tells how many count:
 * sixteen when set, otherwise the first four. The sockaddr conversions copy those bytes unchanged
 * and swap only the port between host and network order. Text output goes through ip_address_text,
 * which picks the dotted, mapped or compressed form, and socket_address_text adds the port to it.
 */
#include "socket_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace zorv {

namespace {

// Tests for ten zero bytes followed by two 0xff bytes; the embedded IPv4 address is then in bytes
// 12 to 15.
bool is_ipv4_mapped(const IpAddress& ip) {
    for (int i = 0; i < 10; ++i) {
        if (ip.bytes[i] != 0) return false;
    }
    return ip.bytes[10] == 0xff && ip.bytes[11] == 0xff;
}

std::string dotted(const uint8_t* octets) {
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
           std::to_string(octets[3]);
}

// The longest run of two or more zero groups becomes "::" (the first run
// on a tie); groups drop their leading zeros.
std::string ipv6_text(const std::array<uint8_t, 16>& bytes) {
    uint16_t groups[8];
    for (int i = 0; i < 8; ++i) groups[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    int best = -1, best_len = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0) ++j;
        // For groups 1 0 0 2 0 0 0 3 the run at index 1 sets best_len to 2, then the run at 4
        // replaces it with 3, which prints as 1:0:0:2::3.
        if (j - i >= 2 && j - i > best_len) best = i, best_len = j - i;
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            out += "::";
            // The loop's own ++i steps over the last group of the run.
            i += best_len - 1;
            continue;
        }
        if (!out.empty() && out.back() != ':') out.push_back(':');
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            int digit = (groups[i] >> shift) & 0xf;
            // The shift != 0 test keeps the last digit, so a zero group outside the chosen run
            // prints as "0".
            if (digit == 0 && !started && shift != 0) continue;
            out.push_back(kHex[digit]);
            started = true;
        }
    }
    return out;
}

}  // namespace

// The returned length is that of the family's own structure, not of the storage. Clearing first
// leaves the IPv6 flow label and scope id at zero.
socklen_t to_sockaddr(const SocketAddress& address, sockaddr_storage& out) {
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

// The memory behind the pointer must hold the full structure its family names. A family other than
// these two yields the default address.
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
    ip.v6 = true;
    if (::inet_pton(AF_INET6, owned.c_str(), ip.bytes.data()) == 1) return ip;
    return std::nullopt;
}

std::string ip_address_text(const IpAddress& ip) {
    if (!ip.v6) return dotted(ip.bytes.data());
    if (is_ipv4_mapped(ip)) return "::ffff:" + dotted(ip.bytes.data() + 12);
    return ipv6_text(ip.bytes);
}

std::string socket_address_text(const SocketAddress& address) {
    std::string port = std::to_string(address.port);
    // The brackets keep the port's colon apart from those of the address.
    if (address.ip.v6) return "[" + ip_address_text(address.ip) + "]:" + port;
    return ip_address_text(address.ip) + ":" + port;
}

}  // namespace zorv
