#pragma once
// The one record http_request hands to its worker, read from the options
// a script gave, and the worker that carries it out.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "http_client/http_request_utils.hpp"
#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

struct HttpRequestSpec {
    std::string method = "GET";
    std::string url;
    HttpHeaderList headers;
    std::optional<std::vector<uint8_t>> body;
    double timeout_seconds = 30.0;
    uint64_t max_response_bytes = kMaxNetworkBodyBytes;
    bool explicit_deny_private = false;
    bool pin_dns = false;
    bool follow_redirects = true;
    bool response_stream = false;
};

// How an options problem comes back: raised, or as the call's Err value.
struct HttpOptionProblem {
    std::string message;
    bool raised = false;
};

// Reads the options in their fixed order; the first problem ends it.
// `collect` is set when response_stream was the text "collect".
Result<HttpRequestSpec, HttpOptionProblem> read_http_request_spec(std::string url,
                                                                  const std::vector<std::pair<std::string, Value>>& options,
                                                                  bool has_callback, bool& collect);

// The method upper-cased and checked as an HTTP token.
Result<std::string, std::string> parse_http_method(std::string_view method);

// What the worker hands back: a failure message, the buffered response,
// or the open response whose body is still unread.
using HttpRequestOutcome = std::variant<HttpBufferedResponse, HttpOpenResponse>;

// The whole request on the current thread.
Result<HttpRequestOutcome, std::string> perform_http_request(HttpRequestSpec spec);
// perform_http_request on a worker thread, joined at once.
Result<HttpRequestOutcome, std::string> run_http_request_worker(HttpRequestSpec spec);

// Ok's dictionary of a buffered response (status, body, headers, ...).
Value buffered_http_response_value(const HttpBufferedResponse& response);

}  // namespace zorv
