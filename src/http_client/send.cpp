// The redirect loop: every hop is a fresh transfer that the loop judges
// first, so the policy, the pinning and the caller's guard see each URL
// before a connection is made to it.
#include <array>
#include <span>
#include <memory>

#include "support/ascii_case.hpp"
#include "http_client/transfer.hpp"
#include "http_client/sensitive_headers.hpp"
#include "net/socket_address.hpp"
#include "net/whatwg_url.hpp"

namespace zorv {

HttpOpenResponse::HttpOpenResponse(std::unique_ptr<HttpTransfer> transfer) : transfer_(std::move(transfer)) {}
HttpOpenResponse::HttpOpenResponse(HttpOpenResponse&&) noexcept = default;
HttpOpenResponse& HttpOpenResponse::operator=(HttpOpenResponse&&) noexcept = default;
HttpOpenResponse::~HttpOpenResponse() = default;
uint16_t HttpOpenResponse::status() const { return transfer_->status; }
const HttpHeaderList& HttpOpenResponse::headers() const { return transfer_->headers; }
std::optional<uint64_t> HttpOpenResponse::declared_length() const { return transfer_->declared_length; }
const std::string& HttpOpenResponse::final_url() const { return transfer_->url; }
Result<size_t, std::string> HttpOpenResponse::read_some(std::vector<uint8_t>& out, size_t max) {
    return transfer_->read_some(out, max);
}

namespace {

// Headers that describe a body, dropped with it when a redirect turns the
// request into a GET.
constexpr std::array<std::string_view, 2> kBodyHeaders{"content-type", "content-length"};

bool name_in(std::string_view name, std::span<const std::string_view> names) {
    for (std::string_view candidate : names) {
        if (ascii_equals_ignore_case(name, candidate)) return true;
    }
    return false;
}

void drop_headers(HttpHeaderList& headers, std::span<const std::string_view> names) {
    std::erase_if(headers, [&](const auto& header) { return name_in(header.first, names); });
}

// Where one hop goes, as the URL parser reads it.
struct HopTarget {
    std::string curl_url;  // the parsed URL without its fragment
    std::string origin;    // scheme://host:port
    std::string host;      // domain, dotted IPv4, or IPv6 without brackets
    bool literal = false;
    uint16_t port = 0;
};

Result<HopTarget, std::string> parse_hop_target(std::string_view url) {
    auto parsed = parse_whatwg_url(url);
    if (!parsed) return fail("invalid URL '" + std::string(url) + "': " + parsed.error());
    if (parsed->scheme != "http" && parsed->scheme != "https") {
        return fail("unsupported URL scheme '" + parsed->scheme + "'; expected http or https");
    }
    if (!parsed->host || parsed->host->kind == UrlHost::Kind::Empty) {
        return fail("URL '" + std::string(url) + "' has no host");
    }
    HopTarget target;
    parsed->fragment.reset();
    target.curl_url = parsed->href();
    target.port = parsed->effective_port().value_or(0);
    const UrlHost& host = *parsed->host;
    target.literal = host.kind == UrlHost::Kind::Ipv4 || host.kind == UrlHost::Kind::Ipv6;
    target.host = serialize_url_host(host);
    if (host.kind == UrlHost::Kind::Ipv6) target.host = target.host.substr(1, target.host.size() - 2);
    target.origin = parsed->scheme + "://" + serialize_url_host(host) + ":" + std::to_string(target.port);
    return target;
}

std::string resolve_entry(const HopTarget& target, const std::vector<SocketAddress>& addrs) {
    return http_resolve_pin(target.host, target.port, addrs);
}

// The addresses a hop may connect to: the pinned ones for the pinned
// host, freshly judged ones under the policy, else whatever curl finds.
Result<std::vector<std::string>, std::string> hop_resolve_entries(const HttpClient& client, const HopTarget& target) {
    // The pin holds for the name whatever the port a later hop names.
    if (!client.pinned_host.empty() && target.host == client.pinned_host && !target.literal) {
        return std::vector<std::string>{resolve_entry(target, client.pinned_addresses)};
    }
    if (!client.judge_resolved_addresses) return std::vector<std::string>{};
    auto addrs = resolve_host_port(target.host, target.port);
    if (!addrs) return fail("HTTP DNS failed to resolve '" + target.host + "': " + addrs.error());
    if (auto judged = reject_blocked_socket_addrs(*addrs, "HTTP DNS"); !judged) return fail(std::move(judged.error()));
    if (target.literal || addrs->empty()) return std::vector<std::string>{};
    return std::vector<std::string>{resolve_entry(target, *addrs)};
}

// The scheme as the URL parser reads it (case folded).
bool url_is_https(std::string_view url) {
    auto parsed = parse_whatwg_url(url);
    return parsed && parsed->scheme == "https";
}

bool is_followed_redirect(uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::string http_resolve_pin(std::string_view host, uint16_t port, const std::vector<SocketAddress>& addrs) {
    std::string entry = std::string(host) + ":" + std::to_string(port) + ":";
    for (size_t i = 0; i < addrs.size(); ++i) {
        if (i > 0) entry += ",";
        std::string text = format_ip_address(addrs[i].ip);
        entry += addrs[i].ip.v6 ? "[" + text + "]" : text;
    }
    return entry;
}

Result<HttpOpenResponse, std::string> send_http_request(const HttpClient& client, HttpRequest request) {
    // Checked here too: a line break in a header or method would smuggle
    // lines into the request whatever path built it.
    if (!is_http_method_token(request.method)) return fail("invalid HTTP method '" + request.method + "'");
    for (const auto& [name, value] : request.headers) {
        if (auto fault = http_header_fault(name, value)) return fail(std::move(*fault));
    }
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(client.timeout);
    HttpHop hop;
    hop.method = std::move(request.method);
    hop.headers = std::move(request.headers);
    if (request.body) hop.body = std::make_shared<const std::vector<uint8_t>>(std::move(*request.body));
    hop.body_file = request.body_file;
    hop.body_file_length = request.body_file_length;
    hop.no_proxy = client.no_proxy;
    hop.guard_sockets = client.judge_resolved_addresses;
    hop.https_only = client.https_only;
    hop.connect_timeout_ms = static_cast<long>(client.connect_timeout.count());
    hop.deadline = deadline;
    std::string url = std::move(request.url);
    std::string previous_origin;
    for (size_t redirects = 0;; ++redirects) {
        auto target = parse_hop_target(url);
        if (!target) return fail(std::move(target.error()));
        if (client.https_only && !url_is_https(url)) {
            return fail("refusing non-HTTPS URL '" + url + "'");
        }
        if (!previous_origin.empty() && target->origin != previous_origin) {
            // The cookie and the caller's credentials stay with their origin.
            std::erase_if(hop.headers, [](const auto& header) {
                return ascii_equals_ignore_case(header.first, "cookie") || is_sensitive_http_header(header.first);
            });
        }
        previous_origin = target->origin;
        auto entries = hop_resolve_entries(client, *target);
        if (!entries) return fail(std::move(entries.error()));
        hop.url = target->curl_url;
        hop.resolve = std::move(*entries);
        auto started = start_http_transfer(hop);
        if (!started) return fail(std::move(started.error()));
        std::unique_ptr<HttpTransfer> transfer = std::move(*started);
        uint16_t status = transfer->status;
        std::optional<std::string> next = client.follow_redirects && is_followed_redirect(status)
                                              ? transfer->redirect_url()
                                              : std::nullopt;
        if (!next) return HttpOpenResponse(std::move(transfer));
        // The guard judges the hop before the count does, so an eleventh
        // hop to a refused place gets the refusal.
        if (client.redirect_guard) {
            if (auto refusal = client.redirect_guard(*next)) return fail(std::move(*refusal));
        }
        if (redirects == client.max_redirects) {
            return fail("Maximum (" + std::to_string(client.max_redirects) + ") redirects followed");
        }
        // 301/302 turn a POST into a GET, 303 anything but HEAD; 307 and
        // 308 repeat the request as it was, body included.
        bool to_get = ((status == 301 || status == 302) && hop.method == "POST") ||
                      (status == 303 && hop.method != "HEAD" && hop.method != "GET");
        if (to_get) {
            hop.method = "GET";
            hop.body.reset();
            hop.body_file = -1;
            drop_headers(hop.headers, kBodyHeaders);
        }
        url = std::move(*next);
    }
}

}  // namespace zorv
