#pragma once
// The outbound destination policy: whether network natives may reach
// loopback, private, link-local, unspecified and multicast addresses.
//
// Two sources decide it. The environment (ZORV_NET_DESTINATION_POLICY,
// relaxed by ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS) is read at every
// check. The run's command line (--deny-private-net, or --untrusted with a
// network grant) is recorded here once, before the script starts, so that
// a script which rewrites the environment cannot lift what the command
// line asked for: it can tighten the policy, never loosen it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"
#include "net/whatwg_url.hpp"

namespace zorv {

enum class NetworkDestinationPolicy : uint8_t { AllowAll, DenyPrivate };

// "allow_all" or "deny_private".
std::string_view destination_policy_name(NetworkDestinationPolicy policy);

// What the run's set-up decided, fixed for the rest of the process.
struct RunDestinationPolicy {
    // The command line demanded deny_private.
    bool deny_private = false;
    // ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS as the operator set it when
    // the run started (absent when unset); it alone may relax the demand.
    std::optional<std::string> private_override;
    bool operator==(const RunDestinationPolicy&) const = default;
};

// Recorded by the run set-up before any runner thread starts.
void record_run_destination_policy(RunDestinationPolicy policy);
// What every network check adds to its reading of the environment.
RunDestinationPolicy run_destination_policy();

// An IPv4 (first four bytes used) or IPv6 address.
struct IpAddress {
    bool v6 = false;
    std::array<uint8_t, 16> bytes{};
    bool operator==(const IpAddress&) const = default;
};
struct SocketAddress {
    IpAddress ip;
    uint16_t port = 0;
    bool operator==(const SocketAddress&) const = default;
};

// The policy the environment asks for, or the message of a bad setting.
Result<NetworkDestinationPolicy, std::string> destination_policy_from_env();
bool allow_private_network_destinations();
// Whether deny_private is in force for a check made now.
Result<bool, std::string> private_destinations_denied();
bool is_blocked_destination_ip(const IpAddress& ip);
// IPv4 dotted decimal, IPv6 in RFC 5952 form (::ffff:a.b.c.d when mapped).
std::string format_ip_address(const IpAddress& ip);
// IPv4 before IPv6, then the octets in order.
bool ip_address_less(const IpAddress& a, const IpAddress& b);
// The system resolver's addresses for host and port, in its order, or its
// message; an IP literal resolves to itself.
Result<std::vector<SocketAddress>, std::string> resolve_host_port(std::string_view host, uint16_t port);
Status<std::string> reject_blocked_socket_addrs(const std::vector<SocketAddress>& addrs, std::string_view op);
Status<std::string> check_socket_destination(std::string_view host, int64_t port, std::string_view op);
Status<std::string> check_http_url_destination(std::string_view url, std::string_view op);
Status<std::string> check_url_literal_host(std::string_view url);
// An http or https URL, or "{label} failed: ..." saying why not.
Result<WhatwgUrl, std::string> parse_endpoint_url(std::string_view url, std::string_view label);

}  // namespace zorv
