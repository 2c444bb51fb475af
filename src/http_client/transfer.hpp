#pragma once
// One HTTP exchange, driven by its reader: it runs only while someone
// waits for headers or body bytes, and pauses when its buffer is full, so
// a slow reader never makes the process hold more than a bounded piece of
// the body.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_client/http_request_utils.hpp"

namespace zorv {

// What one hop sends and how it connects.
struct HttpHop {
    std::string method;
    std::string url;
    HttpHeaderList headers;
    std::shared_ptr<const std::vector<uint8_t>> body;
    int body_file = -1;                          // not owned
    uint64_t body_file_length = 0;
    // "host:port:addr,addr" entries that pin the connection.
    std::vector<std::string> resolve;
    bool no_proxy = false;
    // Refuse blocked addresses when a socket is opened.
    bool guard_sockets = false;
    bool https_only = false;
    long connect_timeout_ms = 0;  // 0: the library's own
    std::chrono::steady_clock::time_point deadline;
};

// The `resolve` entry that pins host:port to exactly these addresses.
std::string http_resolve_pin(std::string_view host, uint16_t port, const std::vector<SocketAddress>& addrs);

// Why a header pair cannot be sent ("invalid header name: ..." or
// "invalid header value: ..."), or nothing when it can.
std::optional<std::string> http_header_fault(std::string_view name, std::string_view value);
// Whether the text is an HTTP method token.
bool is_http_method_token(std::string_view method);

// One exchange whose final response's headers are in; reading the body
// drives it, and dropping it ends it. Made by the HTTP library, so the
// core holds it only through this interface.
struct HttpTransfer {
    HttpTransfer() = default;
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;
    virtual ~HttpTransfer() = default;

    // Up to `max` bytes of body into `out`; 0 at the end.
    virtual Result<size_t, std::string> read_some(std::vector<uint8_t>& out, size_t max) = 0;
    // The absolute target of a redirect response, if it names one.
    virtual std::optional<std::string> redirect_url() const = 0;

    uint16_t status = 0;
    HttpHeaderList headers;
    std::optional<uint64_t> declared_length;
    std::string url;
};

// Runs the hop until the final response's headers are in, or the exchange
// failed.
Result<std::unique_ptr<HttpTransfer>, std::string> start_http_transfer(const HttpHop& hop);

}  // namespace zorv
