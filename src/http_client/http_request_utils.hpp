#pragma once
// Outbound HTTP under the destination policy: a client is built per request
// (never cached), a request is sent through our own redirect loop so every
// hop is judged before it is followed, and the body is read through a
// reader that never holds more than the cap allows.
//
// Connections go only to addresses that were judged: under the policy or
// with pinning, the host is resolved and checked first and the transfer is
// pinned to exactly those addresses, and the socket hook refuses any
// blocked address whatever the transfer tries.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "interpreter/value.hpp"
#include "net/network_body_size.hpp"
#include "net/network_policy.hpp"
#include "support/result.hpp"

namespace zorv {

// Header lines in the order they are sent or arrived.
using HttpHeaderList = std::vector<std::pair<std::string, std::string>>;

// Redirects followed at most, by every client.
inline constexpr size_t kMaxHttpRedirects = 10;

// Asked before a redirect is followed: nothing to follow it, else the
// message that ends the request. The hop count is the loop's own business.
using HttpRedirectGuard = std::function<std::optional<std::string>(std::string_view next_url)>;

// How one request connects; made by the builders below.
struct HttpClient {
    std::chrono::nanoseconds timeout = std::chrono::seconds(30);  // whole request, body included
    bool follow_redirects = true;
    size_t max_redirects = kMaxHttpRedirects;
    HttpRedirectGuard redirect_guard;  // empty: every hop is followed
    // Only https:// is spoken, on the first hop and every later one.
    bool https_only = false;
    std::chrono::milliseconds connect_timeout{0};  // 0: the library's own
    // The policy resolver: every host the request connects to is resolved
    // and judged first; a blocked address ends the request ("HTTP DNS ...").
    bool judge_resolved_addresses = false;
    bool no_proxy = false;
    // The first URL's host pinned to the addresses judged when the client
    // was built; empty when not pinned.
    std::string pinned_host;
    std::vector<SocketAddress> pinned_addresses;
};

// The shared client of the plain verbs: 30 s, the process-wide policy.
Result<HttpClient, std::string> build_blocking_http_client(std::string_view url);
// The same for async_http_get/post ("Failed to create async HTTP client").
Result<HttpClient, std::string> build_async_http_client(std::string_view url);
// A client for one request whose options carry their own policy, pinning,
// redirect mode and time limit.
Result<HttpClient, std::string> build_policy_http_client_for_url(std::string_view url, std::chrono::nanoseconds timeout,
                                                                 bool explicit_deny_private, bool pin_dns,
                                                                 bool follow_redirects, std::string_view op);
// Refuses a hop to a blocked IP literal; host names are judged on connect.
std::optional<std::string> deny_private_redirect_guard(std::string_view next_url);

// What a request sends. The client adds no Content-Type of its own: a
// caller that wants one puts it in `headers`.
struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaderList headers;
    std::optional<std::vector<uint8_t>> body;
    // A body streamed from an open descriptor (uploads), from offset 0 for
    // body_file_length bytes; used when body_file >= 0. Not owned.
    int body_file = -1;
    uint64_t body_file_length = 0;
};

struct HttpTransfer;

// A response whose headers have arrived and whose body is still unread.
// Move-only; dropping it ends the transfer. It may be read on another
// thread than the one that sent it, never on two at once.
class HttpOpenResponse {
public:
    explicit HttpOpenResponse(std::unique_ptr<HttpTransfer> transfer);
    HttpOpenResponse(HttpOpenResponse&&) noexcept;
    HttpOpenResponse& operator=(HttpOpenResponse&&) noexcept;
    ~HttpOpenResponse();

    uint16_t status() const;
    // Header lines of the final response, names lower-cased, in arrival order.
    const HttpHeaderList& headers() const;
    // The exact body length the response declared, when it declared one.
    std::optional<uint64_t> declared_length() const;
    // The URL the final response came from, after redirects.
    const std::string& final_url() const;
    // Appends up to `max` body bytes to `out`: the count, 0 at the end of
    // the body, or the client's description of a read failure.
    Result<size_t, std::string> read_some(std::vector<uint8_t>& out, size_t max);

private:
    std::unique_ptr<HttpTransfer> transfer_;
};

// Sends the request and follows redirects as the client says, until the
// final response's headers arrive. The error is the client's description
// (callers word it "{op} failed: {error}"). A hop to another origin never
// carries Authorization, Cookie or the other credential headers.
Result<HttpOpenResponse, std::string> send_http_request(const HttpClient& client, HttpRequest request);

// A response read whole.
struct HttpBufferedResponse {
    uint16_t status = 0;
    HttpHeaderList headers;
    std::vector<uint8_t> body;
};

// Reads the whole body, never more than limit + 1 bytes; a declared length
// over the limit fails before any read.
Result<HttpBufferedResponse, std::string> read_blocking_response_limited(HttpOpenResponse response, std::string_view op,
                                                                         uint64_t limit);
// The same with the fixed cap of async requests; the body must be UTF-8.
struct HttpTextResponse {
    uint16_t status = 0;
    HttpHeaderList headers;
    std::string body;
};
Result<HttpTextResponse, std::string> read_async_response_limited(HttpOpenResponse response, std::string_view op);

// The verbs' result: Dict {status, body}, the body decoded lossily.
Result<Value, std::string> http_request_collect_response(std::string_view op, HttpOpenResponse response);

// Whether scripts see a response header value: visible ASCII or tab only.
bool is_visible_header_value(std::string_view value);
// The response headers as scripts see them: a Dict of name to Str holding
// the visible values, a later value of a name replacing an earlier one.
Value visible_headers_dict(const HttpHeaderList& headers);

// Checks each pair as an HTTP header name and value and appends it.
Status<std::string> apply_request_headers(HttpRequest& request, const HttpHeaderList& headers, std::string_view op);

// "200 OK", or "799 <unknown status code>".
std::string http_status_text(uint16_t status);

// Runs `body` on a new thread and joins it: a request never does network
// work on the script's thread. An exception escaping the body becomes the
// worker-panicked message.
template <typename T>
Result<T, std::string> run_http_worker_thread(std::string_view op, std::function<Result<T, std::string>()> body) {
    std::optional<Result<T, std::string>> outcome;
    bool panicked = false;
    share_values();
    try {
        std::thread worker([&] {
            try {
                outcome.emplace(body());
            } catch (...) {
                panicked = true;
            }
        });
        worker.join();
    } catch (const std::system_error& error) {
        return fail(std::string(op) + " failed: cannot start HTTP worker thread: " + error.what());
    }
    if (panicked || !outcome) return fail(std::string(op) + " failed: blocking HTTP worker thread panicked");
    return std::move(*outcome);
}

// The checked, thread-backed verbs (destination check on the calling
// thread first; nothing starts when it refuses).
Result<Value, std::string> http_get_worker(std::string_view url);
Result<Value, std::string> http_post_worker(std::string_view url, std::string_view body);
Result<Value, std::string> http_put_worker(std::string_view url, std::string_view body);
Result<Value, std::string> http_delete_worker(std::string_view url);
Result<std::vector<uint8_t>, std::string> http_get_binary_worker(std::string_view url);
Result<std::vector<uint8_t>, std::string> http_get_stream_worker(std::string_view url);

// ---- request targets of the script servers ---------------------------------

// A server's request target split at its first '?'; the path is neither
// decoded nor normalised.
struct RequestTarget {
    std::string path;
    std::map<std::string, std::string> query;          // raw pairs, the last of a key wins
    std::map<std::string, std::string> query_decoded;  // the same, percent-decoded
    std::string query_string;
};

RequestTarget parse_request_target(std::string_view target);
// Pairs split at '&' then at the first '='; empty pieces and empty keys
// are skipped. Decoding leaves a key or value that fails to decode raw.
std::map<std::string, std::string> parse_query_pairs(std::string_view query, bool decode);
// '+' is a space, "%XY" a byte; nothing for a malformed escape or bytes
// that are not UTF-8.
std::optional<std::string> percent_decode_component(std::string_view text);

}  // namespace zorv
