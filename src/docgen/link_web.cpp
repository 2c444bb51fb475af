// The request loop of a web doc link: every hop judged by the private-
// address guard and pinned to the addresses judged, redirects followed by
// hand and only to allowlisted hosts.
#include <algorithm>
#include <chrono>

#include "docgen/link_checks.hpp"
#include "http_client/transfer.hpp"
#include "net/socket_address.hpp"
#include "net/whatwg_url_parts.hpp"
#include "support/ascii_case.hpp"

namespace zorv {

namespace {

// Redirect count at which a chain is given up: nine are followed.
constexpr size_t kMaxLinkRedirects = 10;

// Where a hop may connect, as the guard decided.
struct HopPlan {
    std::vector<std::string> resolve;
};

// The host as the resolver and the pin take it: IPv6 without brackets.
std::string bare_host(const UrlHost& host) {
    std::string text = serialize_url_host(host);
    if (host.kind == UrlHost::Kind::Ipv6) return text.substr(1, text.size() - 2);
    return text;
}

LinkFault broken(BrokenLinkKind kind, std::string message) { return LinkFault{kind, std::move(message)}; }

// The blocked addresses, each once, in the order of their text.
std::string blocked_list(const std::vector<SocketAddress>& addrs) {
    std::vector<std::string> texts;
    for (const auto& addr : addrs) {
        if (is_blocked_link_address(addr.ip)) texts.push_back(format_ip_address(addr.ip));
    }
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    std::string list;
    for (const auto& text : texts) list += (list.empty() ? "" : ", ") + text;
    return list;
}

// The guard: the addresses of the hop's host are judged once, and the
// transfer is pinned to them so that a second DNS answer cannot move it.
Result<HopPlan, LinkFault> guard_hop(std::string_view target, const WhatwgUrl& url) {
    const UrlHost& host = *url.host;
    std::string name = bare_host(host);
    uint16_t port = url.effective_port().value_or(0);
    std::vector<SocketAddress> addrs;
    bool literal = host.kind == UrlHost::Kind::Ipv4 || host.kind == UrlHost::Kind::Ipv6;
    if (literal) {
        auto ip = parse_ip_literal(name);
        if (!ip) return fail(broken(BrokenLinkKind::External, std::string(target)));
        addrs.push_back(SocketAddress{*ip, port});
    } else {
        auto resolved = resolve_host_port(name, port);
        if (!resolved || resolved->empty()) return fail(broken(BrokenLinkKind::External, std::string(target)));
        addrs = std::move(resolved).value();
    }
    std::string blocked = blocked_list(addrs);
    if (!blocked.empty()) {
        return fail(broken(BrokenLinkKind::ExternalPrivateAddress,
                           url.href() + " (host '" + serialize_url_host(host) + "' resolves to blocked address(es): " +
                               blocked + ")"));
    }
    HopPlan plan;
    if (!literal) plan.resolve.push_back(http_resolve_pin(name, port, addrs));
    return plan;
}

// A Location value the loop may follow: visible ASCII and tabs only.
bool is_plain_location(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

std::optional<std::string> location_of(const HttpTransfer& transfer) {
    for (const auto& [name, value] : transfer.headers) {
        if (ascii_equals_ignore_case(name, "location")) return value;
    }
    return std::nullopt;
}

// One GET; its status and Location, the body dropped unread.
Result<std::pair<uint16_t, std::optional<std::string>>, std::string> send_hop(const WhatwgUrl& url,
                                                                             const HopPlan& plan,
                                                                             const LinkValidationOptions& options) {
    HttpHop hop;
    hop.method = "GET";
    WhatwgUrl sent = url;
    sent.fragment.reset();
    hop.url = sent.href();
    hop.resolve = plan.resolve;
    hop.no_proxy = true;
    hop.guard_sockets = !options.allow_private_network_links;
    auto timeout = std::chrono::milliseconds(std::max<uint64_t>(options.external_link_timeout_ms, 1));
    hop.deadline = std::chrono::steady_clock::now() + timeout;
    auto started = start_http_transfer(hop);
    if (!started) return fail(std::move(started).error());
    const HttpTransfer& transfer = *started.value();
    return std::pair{transfer.status, location_of(transfer)};
}

}  // namespace

bool is_blocked_link_address(const IpAddress& ip) { return is_blocked_destination_ip(ip); }

// Each hop is guarded, sent and judged by its status; a 3xx moves the loop
// on only to an allowlisted host and only below the redirect limit.
std::optional<LinkFault> check_web_link(std::string_view target, const WhatwgUrl& url,
                                        const LinkValidationOptions& options) {
    WhatwgUrl current = url;
    size_t redirects = 0;
    for (;;) {
        HopPlan plan;
        if (!options.allow_private_network_links) {
            auto guarded = guard_hop(target, current);
            if (!guarded) return std::move(guarded).error();
            plan = std::move(guarded).value();
        }
        auto answer = send_hop(current, plan, options);
        if (!answer) return broken(BrokenLinkKind::External, std::string(target));
        auto [status, location] = std::move(answer).value();
        if (status >= 200 && status <= 299) return std::nullopt;
        if (status < 300 || status > 399) return broken(BrokenLinkKind::External, std::string(target));
        redirects += 1;
        if (!location || !is_plain_location(*location)) return broken(BrokenLinkKind::External, std::string(target));
        auto next = parse_whatwg_url(*location, current);
        if (!next || !next->host || next->host->kind == UrlHost::Kind::Empty) {
            return broken(BrokenLinkKind::External, std::string(target));
        }
        std::string host = ascii_lower_text(serialize_url_host(*next->host));
        if (!options.external_link_allowlist.contains(host)) {
            return broken(BrokenLinkKind::ExternalRedirectAllowlist,
                          std::string(target) + " (redirected to non-allowlisted host '" + host + "' via '" +
                              next->href() + "')");
        }
        if (redirects == kMaxLinkRedirects) return broken(BrokenLinkKind::External, std::string(target));
        current = std::move(next).value();
    }
}

}  // namespace zorv
