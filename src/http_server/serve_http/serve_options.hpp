#pragma once
// What the serve command was asked for, shared read-only by every worker.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zorv {

struct ServeOptions {
    uint64_t cache_max_age = 300;  // seconds
    std::string index = "index.html";
    std::optional<std::string> tls_cert;
    std::optional<std::string> tls_key;
    std::chrono::milliseconds read_timeout{5000};
    std::chrono::milliseconds write_timeout{5000};
    uint64_t max_request_line_bytes = 8192;
    uint64_t max_header_bytes = 16384;
    uint64_t max_header_count = 100;
    uint64_t max_request_body_bytes = 1048576;
    uint64_t max_connections = 128;
    bool hardened = true;
    bool access_log = false;
};

// A command-line count of milliseconds as a duration; counts too large for
// the clocks underneath saturate instead of wrapping to a negative time.
std::chrono::milliseconds serve_duration_from_ms(uint64_t milliseconds);

}  // namespace zorv
