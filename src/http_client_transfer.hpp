#pragma once
// One HTTP exchange on one curl handle, driven by its reader: the handle
// runs only while someone waits for headers or body bytes, and pauses when
// its buffer is full, so a slow reader never makes the process hold more
// than a bounded piece of the body.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_request_utils.hpp"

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
    std::chrono::steady_clock::time_point deadline;
};

// Why a header pair cannot be sent ("invalid header name: ..." or
// "invalid header value: ..."), or nothing when it can.
std::optional<std::string> http_header_fault(std::string_view name, std::string_view value);
// Whether the text is an HTTP method token.
bool is_http_method_token(std::string_view method);

struct HttpTransfer {
    HttpTransfer() = default;
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;
    ~HttpTransfer();

    // Sets the handle up for the hop and runs it until the final
    // response's headers are in, or the exchange failed.
    Status<std::string> start(const HttpHop& hop);
    // Up to `max` bytes of body into `out`; 0 at the end.
    Result<size_t, std::string> read_some(std::vector<uint8_t>& out, size_t max);
    // The absolute target of a redirect response, if it names one.
    std::optional<std::string> redirect_url() const;

    uint16_t status = 0;
    HttpHeaderList headers;
    std::optional<uint64_t> declared_length;
    std::string url;

    // Callback state, public for the C callbacks.
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* header_lines = nullptr;
    curl_slist* resolve_lines = nullptr;
    bool headers_done = false;
    bool finished = false;
    bool paused = false;
    CURLcode result = CURLE_OK;
    std::vector<uint8_t> pending;
    size_t pending_pos = 0;
    std::shared_ptr<const std::vector<uint8_t>> body;
    int body_file = -1;
    uint64_t body_file_length = 0;
    uint64_t body_file_pos = 0;
    bool guard_sockets = false;
    bool head_request = false;
    std::string refused_address;
    char error_text[CURL_ERROR_SIZE] = {};

private:
    Status<std::string> pump_until_headers();
    Status<std::string> pump_once(bool want_body);
    std::string failure_text() const;
};

}  // namespace zorv
