// perform_http_request: one configurable request under its own client, run
// on a worker thread, and the dictionary its buffered response becomes.
#include <chrono>

#include "interpreter/native_functions/http/request_spec.hpp"
#include "interpreter/native_functions/http/stream.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

constexpr std::string_view kOperation = "HTTP request";

// Rounds toward zero to whole nanoseconds: 1.5 becomes 1,500,000,000. The cast does no range
// check, so it relies on read_timeout, whose ceiling of 9.0e9 seconds gives 9.0e18 ns, just under
// the signed 64-bit limit of about 9.22e18.
std::chrono::nanoseconds timeout_duration(double seconds) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

}  // namespace

Result<HttpRequestOutcome, std::string> perform_http_request(HttpRequestSpec spec) {
    // A spec from read_http_request_spec already holds a checked, upper-cased method, which passes
    // through unchanged; the check matters for a spec filled in by hand.
    auto method = parse_http_method(spec.method);
    if (!method) return fail(std::move(method).error());
    auto client = build_policy_http_client_for_url(spec.url, timeout_duration(spec.timeout_seconds),
                                                   spec.explicit_deny_private, spec.pin_dns, spec.follow_redirects,
                                                   kOperation);
    if (!client) return fail(std::move(client).error());

    HttpRequest request;
    request.method = std::move(*method);
    request.url = spec.url;
    request.body = std::move(spec.body);
    auto headers = apply_request_headers(request, spec.headers, kOperation);
    if (!headers) return fail(std::move(headers).error());

    auto response = send_http_request(*client, std::move(request));
    if (!response) return fail("HTTP request failed: " + std::move(response).error());
    // Returns before any of the body is read here. The cap is then applied by
    // open_streaming_response and its reader, not by the limited read below.
    if (spec.response_stream) return HttpRequestOutcome(std::move(*response));
    auto buffered = read_blocking_response_limited(std::move(*response), kOperation, spec.max_response_bytes);
    if (!buffered) return fail(std::move(buffered).error());
    return HttpRequestOutcome(std::move(*buffered));
}

// The lambda is mutable so that it can move its captured spec into the request; it is therefore
// good for one call only.
Result<HttpRequestOutcome, std::string> run_http_request_worker(HttpRequestSpec spec) {
    return run_http_worker_thread<HttpRequestOutcome>(
        kOperation, [spec = std::move(spec)]() mutable { return perform_http_request(std::move(spec)); });
}

Value buffered_http_response_value(const HttpBufferedResponse& response) {
    // A view into response.body, not a copy. The text made from it may differ from the bytes
    // received, so `_body_bytes` carries the body unaltered.
    std::string_view raw(reinterpret_cast<const char*>(response.body.data()), response.body.size());
    std::string text = lossy_utf8_text(raw);

    DictMap headers;
    DictMap header_values;
    for (const auto& [name, value] : response.headers) {
        // The array is created before the visibility test, so a header whose values are all
        // rejected still shows up in `header_values`, with an empty array, while `headers` lacks
        // it. Two visible values "a" and "b" under one name give the array ["a", "b"].
        if (!header_values.find(name)) dict_insert(header_values, name, value_array({}));
        if (!is_visible_header_value(value)) continue;
        dict_insert(headers, name, value_string_from_str(value));
        header_values.find(name)->mut_items().push_back(value_string_from_str(value));
    }

    DictMap result;
    dict_insert(result, "status", Value::from_int(response.status));
    dict_insert(result, "_status", Value::from_int(response.status));
    // `body` has to copy the text before `_body` moves it out on the next line; swapping the two
    // would leave `body` with a moved-from string.
    dict_insert(result, "body", value_string_from_str(text));
    dict_insert(result, "_body", value_string_from_owned(std::move(text)));
    dict_insert(result, "_body_bytes", value_bytes(response.body));
    dict_insert(result, "headers", Value::new_dict(std::move(headers)));
    dict_insert(result, "header_values", Value::new_dict(std::move(header_values)));
    return Value::new_dict(std::move(result));
}

}  // namespace zorv
