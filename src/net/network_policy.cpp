// The outbound destination policy: the environment's setting, the run's
// recorded demand and the address classifier every network native shares.
#include "net/network_policy.hpp"
#include "net/host_resolver.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "support/ascii_case.hpp"
#include "builtins/strings.hpp"
#include "process/env.hpp"
#include "net/socket_address.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Guards recorded_policy, whose optional string must not be read while another thread replaces it;
// the two accessors below hold this lock for the whole move or copy.
std::mutex policy_mutex;
RunDestinationPolicy recorded_policy;

constexpr std::string_view kPolicyVariable = "ZORV_NET_DESTINATION_POLICY";
constexpr std::string_view kOverrideVariable = "ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS";

// The override's reading of one value, shared by the environment and the
// value the operator had set when the run started.
bool override_value_allows(std::string_view value) {
    // Bytes that are not UTF-8 count as no permission. Trimming and lower-casing come before the
    // comparison, so " YES " allows, while "y" or "2" does not.
    if (!is_valid_utf8(value)) return false;
    std::string word = ascii_lower_text(string_trim(value));
    return word == "1" || word == "on" || word == "yes" || word == "true";
}

bool ipv4_blocked(const uint8_t* o) {
    if (o[0] == 0 && o[1] == 0 && o[2] == 0 && o[3] == 0) return true;
    if (o[0] == 10 || o[0] == 127) return true;
    if (o[0] == 169 && o[1] == 254) return true;
    // The mask keeps the top four bits, so second octets 16 to 31 match: 172.20 gives 20 & 0xF0 =
    // 16 and is blocked, 172.32 gives 32 and is not.
    if (o[0] == 172 && (o[1] & 0xF0) == 16) return true;
    if (o[0] == 192 && o[1] == 168) return true;
    return o[0] >= 224 && o[0] <= 239;
}

// Ten zero bytes and then FF FF mark an IPv4 address carried in IPv6. Its octets are bytes 12 to
// 15, which is why callers go on with bytes.data() + 12. Callers test v6 first, as the pattern has
// no meaning for a plain IPv4 address.
bool is_ipv4_mapped(const IpAddress& ip) {
    for (int i = 0; i < 10; ++i) {
        if (ip.bytes[i] != 0) return false;
    }
    return ip.bytes[10] == 0xFF && ip.bytes[11] == 0xFF;
}

std::string dotted(const uint8_t* o) {
    return std::to_string(o[0]) + "." + std::to_string(o[1]) + "." + std::to_string(o[2]) + "." +
           std::to_string(o[3]);
}

std::string ipv6_text(const std::array<uint8_t, 16>& b) {
    std::array<uint16_t, 8> pieces{};
    // Joins each byte pair with the high byte first: 0xFE and 0x80 become the piece 0xFE80.
    for (int i = 0; i < 8; ++i) pieces[i] = static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
    return format_ipv6_pieces(pieces);
}

}  // namespace

std::string_view destination_policy_name(NetworkDestinationPolicy policy) {
    return policy == NetworkDestinationPolicy::DenyPrivate ? "deny_private" : "allow_all";
}

void record_run_destination_policy(RunDestinationPolicy policy) {
    std::lock_guard lock(policy_mutex);
    recorded_policy = std::move(policy);
}

// Gives a copy made under the lock, so the caller can keep reading it after the lock is released.
RunDestinationPolicy run_destination_policy() {
    std::lock_guard lock(policy_mutex);
    return recorded_policy;
}

Result<NetworkDestinationPolicy, std::string> destination_policy_from_env() {
    auto raw = env_get(kPolicyVariable);
    if (!raw || !is_valid_utf8(*raw)) return NetworkDestinationPolicy::AllowAll;
    std::string word = ascii_lower_text(string_trim(*raw));
    if (word.empty() || word == "allow_all" || word == "allow-all" || word == "permissive") {
        return NetworkDestinationPolicy::AllowAll;
    }
    if (word == "deny_private" || word == "deny-private" || word == "strict") {
        return NetworkDestinationPolicy::DenyPrivate;
    }
    // An unknown word is an error and not a default: private_destinations_denied passes it on, so
    // a check fails instead of letting the connection through. The message quotes the value as it
    // was set, before trimming and lower-casing.
    return fail("Invalid ZORV_NET_DESTINATION_POLICY value '" + *raw +
                "'; expected one of: allow_all, deny_private");
}

bool allow_private_network_destinations() {
    auto raw = env_get(kOverrideVariable);
    return raw && override_value_allows(*raw);
}

// The environment as it reads now, and the command line's demand, which
// only the override the operator had set at start relaxes: a script that
// rewrites either variable can tighten the policy but never lift it.
Result<bool, std::string> private_destinations_denied() {
    auto policy = destination_policy_from_env();
    if (!policy) return fail(std::move(policy.error()));
    // Each source is relaxed only by its own override, and either source alone is enough to deny.
    // With deny_private recorded and no private_override, a script that sets the override variable
    // to 1 makes env_denies false, but run_denies stays true and so does the answer.
    bool env_denies = *policy == NetworkDestinationPolicy::DenyPrivate && !allow_private_network_destinations();
    RunDestinationPolicy run = run_destination_policy();
    bool run_denies = run.deny_private && !(run.private_override && override_value_allows(*run.private_override));
    return env_denies || run_denies;
}

bool is_blocked_destination_ip(const IpAddress& ip) {
    if (!ip.v6) return ipv4_blocked(ip.bytes.data());
    if (is_ipv4_mapped(ip)) return ipv4_blocked(ip.bytes.data() + 12);
    const auto& b = ip.bytes;
    bool zero_prefix = std::all_of(b.begin(), b.begin() + 15, [](uint8_t x) { return x == 0; });
    // With fifteen zero bytes in front, a last byte of 0 is the unspecified address :: and 1 is
    // loopback ::1.
    if (zero_prefix && b[15] <= 1) return true;
    // Clearing the lowest bit makes FC and FD compare equal, which covers fc00::/7.
    if ((b[0] & 0xFE) == 0xFC) return true;
    // The top two bits of the second byte must be 10, so fe80 to febf match and fec0 does not.
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;
    return b[0] == 0xFF;
}

std::string format_ip_address(const IpAddress& ip) {
    if (!ip.v6) return dotted(ip.bytes.data());
    if (is_ipv4_mapped(ip)) return "::ffff:" + dotted(ip.bytes.data() + 12);
    return ipv6_text(ip.bytes);
}

bool ip_address_less(const IpAddress& a, const IpAddress& b) {
    if (a.v6 != b.v6) return !a.v6;
    // IPv4 uses only the first four bytes, so the rest take no part in the order.
    size_t n = a.v6 ? 16 : 4;
    return std::lexicographical_compare(a.bytes.begin(), a.bytes.begin() + n, b.bytes.begin(), b.bytes.begin() + n);
}

namespace {
// Null selects the system resolver. It is atomic because one thread may look up a host while
// another swaps the pointer.
std::atomic<HostResolver> installed_resolver{nullptr};
}  // namespace

HostResolver replace_host_resolver(HostResolver resolver) { return installed_resolver.exchange(resolver); }

Result<std::vector<SocketAddress>, std::string> resolve_host_port(std::string_view host, uint16_t port) {
    // The C resolver would stop at the NUL and judge a shorter name.
    if (host.find('\0') != std::string_view::npos) return fail(std::string("host contains a NUL byte"));
    // Loaded once, so the pointer tested is the pointer called even if it is swapped in between.
    if (HostResolver stub = installed_resolver.load()) return stub(host, port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing an address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // getaddrinfo needs NUL-terminated text, which a string_view does not promise.
    std::string host_text(host);
    std::string port_text = std::to_string(port);
    int rc = ::getaddrinfo(host_text.c_str(), port_text.c_str(), &hints, &found);
    if (rc != 0) {
        // EAI_SYSTEM means the real cause is in errno; the other codes have their own texts.
        if (rc == EAI_SYSTEM) return fail(std::string(std::strerror(errno)));
        return fail(std::string(gai_strerror(rc)));
    }
    std::vector<SocketAddress> addrs;
    for (addrinfo* it = found; it != nullptr; it = it->ai_next) {
        if (it->ai_family == AF_INET || it->ai_family == AF_INET6) addrs.push_back(from_sockaddr(it->ai_addr));
    }
    ::freeaddrinfo(found);
    return addrs;
}

// One blocked address refuses the whole list, even when the others are public. An empty list
// passes, so callers that need an address must test for that themselves.
Status<std::string> reject_blocked_socket_addrs(const std::vector<SocketAddress>& addrs, std::string_view op) {
    std::vector<IpAddress> blocked;
    for (const auto& addr : addrs) {
        if (is_blocked_destination_ip(addr.ip)) blocked.push_back(addr.ip);
    }
    if (blocked.empty()) return Unit{};
    std::sort(blocked.begin(), blocked.end(), ip_address_less);
    std::string list;
    for (size_t i = 0; i < blocked.size(); ++i) {
        if (i > 0 && !ip_address_less(blocked[i - 1], blocked[i])) continue;
        if (!list.empty()) list += ", ";
        list += format_ip_address(blocked[i]);
    }
    return fail(std::string(op) + " blocked by outbound destination policy 'deny_private' (resolved to blocked addresses: " +
                list + "). Set ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS=1 to allow trusted local/private destinations.");
}

Status<std::string> check_socket_destination(std::string_view host, int64_t port, std::string_view op) {
    // Tested on the wide integer, before the cast below could wrap: 65616 would otherwise turn
    // into port 80.
    if (port < 1 || port > 65535) return fail(std::string(op) + " failed: destination port must be 1-65535");
    auto denied = private_destinations_denied();
    if (!denied) return fail(std::move(denied.error()));
    // When private destinations are allowed, the name is not looked up here at all.
    if (!*denied) return Unit{};
    auto addrs = resolve_host_port(host, static_cast<uint16_t>(port));
    if (!addrs) {
        return fail("Failed to resolve network destination '" + std::string(host) + ":" + std::to_string(port) +
                    "': " + addrs.error());
    }
    return reject_blocked_socket_addrs(*addrs, op);
}

// ---- URL checks -------------------------------------------------------------

namespace {

// The address of an IP-literal host.
std::optional<IpAddress> literal_host_ip(const UrlHost& host) {
    IpAddress ip;
    if (host.kind == UrlHost::Kind::Ipv4) {
        // Takes the most significant byte first: 0x7F000001 gives 127, 0, 0, 1.
        for (int i = 0; i < 4; ++i) ip.bytes[i] = static_cast<uint8_t>(host.ipv4 >> (24 - 8 * i));
        return ip;
    }
    if (host.kind != UrlHost::Kind::Ipv6) return std::nullopt;
    ip.v6 = true;
    for (int i = 0; i < 8; ++i) {
        ip.bytes[2 * i] = static_cast<uint8_t>(host.ipv6[i] >> 8);
        ip.bytes[2 * i + 1] = static_cast<uint8_t>(host.ipv6[i]);
    }
    return ip;
}

}  // namespace

Result<WhatwgUrl, std::string> parse_endpoint_url(std::string_view url, std::string_view label) {
    auto parsed = parse_whatwg_url(url);
    if (!parsed) {
        return fail(std::string(label) + " failed: invalid URL '" + std::string(url) + "': " + parsed.error());
    }
    // Compared with lower-case text only, the form in which the URL standard leaves a parsed
    // scheme.
    if (parsed->scheme != "http" && parsed->scheme != "https") {
        return fail(std::string(label) + " failed: unsupported URL scheme '" + parsed->scheme +
                    "'; expected http or https");
    }
    return parsed;
}

Status<std::string> check_http_url_destination(std::string_view url, std::string_view op) {
    auto parsed = parse_endpoint_url(url, op);
    if (!parsed) return fail(std::move(parsed.error()));
    if (!parsed->host) {
        return fail(std::string(op) + " failed: URL '" + std::string(url) +
                    "' is missing a host for destination policy evaluation");
    }
    auto ip = literal_host_ip(*parsed->host);
    // A literal is rewritten from its parsed number, so the check sees the plain form without
    // brackets: a host written 0x7f.1 is judged as 127.0.0.1.
    std::string host = ip ? format_ip_address(*ip) : parsed->host->name;
    // A URL without a usable port gives 0, which check_socket_destination refuses as out of range.
    return check_socket_destination(host, parsed->effective_port().value_or(0), op);
}

Status<std::string> check_url_literal_host(std::string_view url) {
    auto parsed = parse_endpoint_url(url, "HTTP request");
    if (!parsed) return fail(std::move(parsed.error()));
    // Only literals are judged here. A host name passes without a lookup, and the policy setting
    // is not read, so the caller decides when this check applies.
    auto ip = parsed->host ? literal_host_ip(*parsed->host) : std::nullopt;
    if (ip && is_blocked_destination_ip(*ip)) {
        return fail(std::string("HTTP request blocked by outbound destination policy 'deny_private'"));
    }
    return Unit{};
}

}  // namespace zorv
