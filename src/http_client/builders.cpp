// The clients requests are sent with: the plain verbs' shared settings, and
// the per-request client whose options bring their own policy and pinning.
#include <algorithm>

#include "http_client/http_request_utils.hpp"
#include "net/socket_address.hpp"
#include "net/whatwg_url.hpp"

namespace zorv {
namespace {

// Orders by address, then port, which puts entries with the same address side by side.
bool socket_address_less(const SocketAddress& a, const SocketAddress& b) {
    if (ip_address_less(a.ip, b.ip)) return true;
    if (ip_address_less(b.ip, a.ip)) return false;
    return a.port < b.port;
}

std::optional<IpAddress> literal_ip(const UrlHost& host) {
    if (host.kind != UrlHost::Kind::Ipv4 && host.kind != UrlHost::Kind::Ipv6) return std::nullopt;
    std::string text = serialize_url_host(host);
    // An IPv6 host is serialized in brackets, which the literal parser is not given: "[::1]"
    // becomes "::1".
    if (host.kind == UrlHost::Kind::Ipv6) text = text.substr(1, text.size() - 2);
    return parse_ip_literal(text);
}

// The explicit policy's refusal names every blocked address once, without
// the override hint: the override does not lift an explicit demand.
std::optional<std::string> explicit_policy_refusal(const std::vector<SocketAddress>& addrs, std::string_view op) {
    std::string list;
    std::optional<IpAddress> last;
    for (const auto& addr : addrs) {
        // Comparing with the last listed address is enough to drop repeats only because the caller
        // has sorted the addresses.
        if (!is_blocked_destination_ip(addr.ip) || (last && *last == addr.ip)) continue;
        if (!list.empty()) list += ", ";
        list += format_ip_address(addr.ip);
        last = addr.ip;
    }
    if (list.empty()) return std::nullopt;
    return std::string(op) + " blocked by explicit outbound destination policy 'deny_private' (resolved to blocked addresses: " +
           list + ")";
}

}  // namespace

// Without the policy the client keeps its defaults and the URL is not examined. With it, a literal
// host is judged now, names are left to the check of resolved addresses, and redirects to the
// guard.
Result<HttpClient, std::string> build_blocking_http_client(std::string_view url) {
    HttpClient client;
    auto denied = private_destinations_denied();
    if (!denied) return fail(std::move(denied.error()));
    if (*denied) {
        if (auto literal = check_url_literal_host(url); !literal) return fail(std::move(literal.error()));
        // Through a proxy the connection would go to the proxy's address, so judging the resolved
        // address would say nothing about the destination.
        client.no_proxy = true;
        client.judge_resolved_addresses = true;
        client.redirect_guard = deny_private_redirect_guard;
    }
    return client;
}

// Resolves the host up front, so that the policy judges, and the client can be pinned to, one and
// the same set of addresses.
Result<HttpClient, std::string> build_policy_http_client_for_url(std::string_view url, std::chrono::nanoseconds timeout,
                                                                 bool explicit_deny_private, bool pin_dns,
                                                                 bool follow_redirects, std::string_view op) {
    // An explicit demand settles the matter, and private_destinations_denied is then not asked, so
    // its error cannot arise.
    bool in_force = explicit_deny_private;
    if (!in_force) {
        auto denied = private_destinations_denied();
        if (!denied) return fail(std::move(denied.error()));
        in_force = *denied;
    }
    auto parsed = parse_endpoint_url(url, op);
    if (!parsed) return fail(std::move(parsed.error()));
    if (!parsed->host || parsed->host->kind == UrlHost::Kind::Empty) {
        return fail(std::string(op) + " failed: URL '" + std::string(url) +
                    "' is missing a host for destination policy evaluation");
    }
    auto ip = literal_ip(*parsed->host);
    // A literal is written back in its plain form, without brackets, for the lookup, the pin and
    // the messages.
    std::string host = ip ? format_ip_address(*ip) : parsed->host->name;
    uint16_t port = parsed->effective_port().value_or(0);
    std::string where = host + ":" + std::to_string(port);
    auto resolved = resolve_host_port(host, port);
    if (!resolved) {
        return fail(std::string(op) + " failed to resolve network destination '" + where + "': " + resolved.error());
    }
    std::vector<SocketAddress> addrs = std::move(*resolved);
    std::sort(addrs.begin(), addrs.end(), socket_address_less);
    // unique drops only neighbouring duplicates, so the sort must come first.
    addrs.erase(std::unique(addrs.begin(), addrs.end()), addrs.end());
    if (addrs.empty()) return fail(std::string(op) + " failed: no socket addresses resolved for '" + where + "'");
    if (explicit_deny_private) {
        // Tested after the lookup, so a host that does not resolve reports that failure even when
        // redirects are also wrong.
        if (follow_redirects) {
            return fail(std::string(op) + " failed: explicit destination policy 'deny_private' requires redirects 'none'");
        }
        if (auto refusal = explicit_policy_refusal(addrs, op)) return fail(std::move(*refusal));
    } else if (in_force) {
        if (auto judged = reject_blocked_socket_addrs(addrs, op); !judged) return fail(std::move(judged.error()));
    }
    HttpClient client;
    client.timeout = timeout;
    client.follow_redirects = follow_redirects;
    if (follow_redirects && in_force) client.redirect_guard = deny_private_redirect_guard;
    client.judge_resolved_addresses = in_force;
    // A second lookup could answer differently, so the host is tied to the addresses found above.
    // pin_dns alone pins them without any judgement. This is the last use of addrs, which is moved
    // from here.
    if (in_force || pin_dns) {
        client.no_proxy = true;
        client.pinned_host = host;
        client.pinned_addresses = std::move(addrs);
    }
    return client;
}

// Judges only literal addresses; a redirect to a name passes. Both builders turn on
// judge_resolved_addresses whenever they install this guard, which leaves names to that check.
std::optional<std::string> deny_private_redirect_guard(std::string_view next_url) {
    auto parsed = parse_whatwg_url(next_url);
    if (!parsed || !parsed->host) return std::nullopt;
    auto ip = literal_ip(*parsed->host);
    if (ip && is_blocked_destination_ip(*ip)) {
        return std::string("HTTP redirect blocked by outbound destination policy 'deny_private'");
    }
    return std::nullopt;
}

}  // namespace zorv
