#pragma once
// The request options the file-transfer natives (and the web-data natives)
// read from a script's options dictionary.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

struct HttpRequestOptions {
    std::chrono::nanoseconds timeout = std::chrono::milliseconds(30000);
    bool explicit_deny_private = false;
    bool pin_dns = false;
    bool follow_redirects = true;
};

// timeout_ms, destination_policy, pin_dns and redirects, in that order;
// the first broken key gives its message, naming `fn`.
Result<HttpRequestOptions, std::string> parse_http_request_options(
    const std::vector<std::pair<std::string, Value>>& options, std::string_view fn);

}  // namespace zorv
