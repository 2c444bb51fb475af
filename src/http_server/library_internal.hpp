#pragma once
// What the server library's two halves share: the request record, and the
// blocking connection calls that the request functions make from caller
// threads. Free of Beast and Asio like the public header.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "http_server/library.hpp"

namespace zorv {

// A request's connection as the answering side sees it. Every call but the
// two closing ones blocks until the connection's io thread has done it.
class HttpServerConnection {
public:
    virtual ~HttpServerConnection() = default;
    // Writes the pieces in order, all of them, within the write time-out.
    virtual Status<std::string> write(std::span<const std::span<const uint8_t>> pieces) = 0;
    // The next body bytes of the current request; 0 at its end.
    virtual Result<size_t, int> read_body(std::span<uint8_t> buffer) = 0;
    // Whether another request may follow the answer on this connection: the
    // body is read or short enough to skip, and nothing broke.
    virtual bool reusable() const = 0;
    // The answer is written: read the next request or close.
    virtual void finish(bool keep_open) = 0;
    // The request was dropped unanswered: a fixed 500, then close.
    virtual void abandon() = 0;
};

struct HttpServerRequest {
    std::shared_ptr<HttpServerConnection> connection;
    std::string method;
    std::string target;
    unsigned version = 11;  // 10 or 11
    HttpServerHeaderList headers;
    std::optional<uint64_t> declared_length;
    std::optional<HttpPeerAddress> peer;
    bool tls = false;
    bool keep_alive = true;
    bool answered = false;
};

// The standard reason phrase of a status code, "Unknown" for others.
std::string_view http_status_reason(unsigned status);

}  // namespace zorv
