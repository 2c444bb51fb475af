#pragma once
// The small threaded HTTP/1.x server under every server of the program: the
// script servers' listen loop and the serve command. It accepts and parses
// on io threads of its own; the caller takes parsed request heads one at a
// time with a bounded wait, reads bodies through a blocking reader and
// answers each request once, from any thread. Framing, keep-alive and the
// Date/Server headers are its own business. This header stays free of Beast
// and Asio so its callers compile fast.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace zorv {

using HttpServerHeaderList = std::vector<std::pair<std::string, std::string>>;

// A blocking pull of body bytes: the count, 0 at the end, or the errno of a
// failed read (ETIMEDOUT/EAGAIN when a read time-out expired). The same shape
// as the upload writer's reader.
using HttpServerBodyReader = std::function<Result<size_t, int>(std::span<uint8_t> buffer)>;

// TLS material as PEM bytes.
struct HttpServerTls {
    std::string certificate_pem;
    std::string private_key_pem;
};

struct HttpServerHandle;    // opaque: listening socket, io threads, request queue
struct HttpServerRequest;   // opaque: one parsed request head and its connection

struct HttpServerSettings {
    // How long an idle connection waits for a request's first byte, and the
    // whole time its head and body get from that byte on: a head late past
    // it is answered 408, a body read late past it fails with ETIMEDOUT.
    std::chrono::milliseconds read_timeout{5000};
    // Zero: writes have no deadline.
    std::chrono::milliseconds write_timeout{0};
    // A head that reaches this size unfinished is answered 431.
    uint32_t head_limit = 1u << 20;
    // When set, bodies are read whole on the io threads, up to this many
    // bytes and one more, before their request is handed out, so a slow
    // client never holds up the caller; a declared length above it is left
    // unread. `reads_own_body` names the requests the caller reads itself.
    std::optional<uint64_t> buffered_body_limit;
    std::function<bool(const HttpServerRequest&)> reads_own_body;
    std::optional<HttpServerTls> tls;
};

struct HttpServerRequestDeleter {
    void operator()(HttpServerRequest* request) const;
};
// A request not answered when dropped is answered 500 and its connection closed.
using HttpServerRequestPtr = std::unique_ptr<HttpServerRequest, HttpServerRequestDeleter>;

// Binds "host:port" (a numeric address, else the host resolved by name; the
// first address that binds wins), with SO_REUSEADDR. Error: a display text.
Result<std::shared_ptr<HttpServerHandle>, std::string> http_server_bind(std::string_view address,
                                                                        const HttpServerSettings& settings);
// Serves on a socket the caller already bound and put in listen state; takes
// ownership of the descriptor (closed on failure too).
Result<std::shared_ptr<HttpServerHandle>, std::string> http_server_from_socket(int listening_fd,
                                                                               const HttpServerSettings& settings);
// The bound port (useful after binding port 0).
uint16_t http_server_port(const HttpServerHandle& server);

// What one wait gave: a request, nothing within the wait, or an error.
struct HttpServerReceive {
    HttpServerRequestPtr request;  // null when nothing arrived or on error
    std::optional<std::string> error;
};
HttpServerReceive http_server_receive(HttpServerHandle& server, std::chrono::milliseconds wait);

// Stops accepting and closes idle connections; requests already handed out
// can still be answered. Idempotent; also done when the last handle goes.
void http_server_close(HttpServerHandle& server);

// Request accessors. The method is the token as received.
std::string_view http_request_method(const HttpServerRequest& request);
std::string_view http_request_target(const HttpServerRequest& request);
// "HTTP/1.0" or "HTTP/1.1".
std::string_view http_request_version(const HttpServerRequest& request);
// In received order, names as sent.
const HttpServerHeaderList& http_request_headers(const HttpServerRequest& request);
// Content-Length when the request declares one.
std::optional<uint64_t> http_request_declared_length(const HttpServerRequest& request);
bool http_request_is_tls(const HttpServerRequest& request);

struct HttpPeerAddress {
    std::string ip;  // "127.0.0.1", "::1" (no brackets)
    uint16_t port = 0;
    bool ipv6 = false;
};
std::optional<HttpPeerAddress> http_request_peer(const HttpServerRequest& request);

// Reads the body (chunked or sized) from the request's connection; valid
// while the request is alive. A body left unread is drained or the
// connection closed after the answer: the next request on it never sees it.
HttpServerBodyReader http_request_body_reader(HttpServerRequest& request);

struct HttpServerResponse {
    uint16_t status = 200;
    HttpServerHeaderList headers;
    std::vector<uint8_t> body;
};
// Status 200, Content-Type "text/plain; charset=UTF-8", the text as body.
HttpServerResponse http_response_from_text(std::string_view text);
// Status 200, no headers, the bytes as body.
HttpServerResponse http_response_from_bytes(std::vector<uint8_t> bytes);

// A header name must be a token and a value must hold no CR, LF or NUL:
// anything else would split the response.
bool http_header_is_valid(std::string_view name, std::string_view value);

// Writes the answer and consumes the request; headers that are not valid are
// skipped, framing headers (Content-Length, Transfer-Encoding, Connection)
// are the library's. For a HEAD request no body is written (the length
// header still is). Blocks until written or failed.
Status<std::string> http_respond(HttpServerRequestPtr request, const HttpServerResponse& response);
// The same with a body pulled from `body` until it gives 0: sent with
// Content-Length when `length` is known, else chunked (close-delimited for
// HTTP/1.0). A failed pull ends the connection.
Status<std::string> http_respond_streamed(HttpServerRequestPtr request, uint16_t status,
                                          const HttpServerHeaderList& headers, std::optional<uint64_t> length,
                                          const HttpServerBodyReader& body);

// Runs one request's work on a thread of its own, at once, as a new thread
// would; a thread whose earlier work ended is reused, since starting a
// thread costs more than answering a small request. False when no thread
// could be started (the work is dropped).
bool http_server_start_worker(std::function<void()> work);

}  // namespace zorv
