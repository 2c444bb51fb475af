// Placeholder bodies: the client is built by the HTTP client change.
#include "http_request_utils.hpp"

namespace zorv {

// Defined in full here because the HttpOpenResponse members below read these fields and delete the
// object through a unique_ptr.
struct HttpTransfer {
    uint16_t status = 0;
    HttpHeaderList headers;
    std::string url;
};

namespace {
// The one error text shared by the operations below that fail outright.
std::string not_built() { return "HTTP client is not available"; }
}  // namespace

// Takes ownership of the transfer. The accessors dereference it unchecked, so it must not be null,
// and a moved-from response may only be destroyed or assigned to.
HttpOpenResponse::HttpOpenResponse(std::unique_ptr<HttpTransfer> transfer) : transfer_(std::move(transfer)) {}
HttpOpenResponse::HttpOpenResponse(HttpOpenResponse&&) noexcept = default;
HttpOpenResponse& HttpOpenResponse::operator=(HttpOpenResponse&&) noexcept = default;
// Defaulted at a point where HttpTransfer is complete, since unique_ptr cannot delete an
// incomplete type.
HttpOpenResponse::~HttpOpenResponse() = default;
uint16_t HttpOpenResponse::status() const { return transfer_->status; }
const HttpHeaderList& HttpOpenResponse::headers() const { return transfer_->headers; }
// The transfer above keeps no length, so the answer is always "unknown".
std::optional<uint64_t> HttpOpenResponse::declared_length() const { return std::nullopt; }
const std::string& HttpOpenResponse::final_url() const { return transfer_->url; }
// Fails instead of returning 0, which a caller would take for the end of the body; the buffer is
// left untouched.
Result<size_t, std::string> HttpOpenResponse::read_some(std::vector<uint8_t>&, size_t) { return fail(not_built()); }

Result<HttpClient, std::string> build_blocking_http_client(std::string_view) { return fail(not_built()); }
Result<HttpClient, std::string> build_policy_http_client_for_url(std::string_view, std::chrono::nanoseconds, bool, bool,
                                                                 bool, std::string_view) {
    return fail(not_built());
}
std::optional<std::string> deny_private_redirect_guard(std::string_view) { return std::nullopt; }
Result<HttpOpenResponse, std::string> send_http_request(const HttpClient&, HttpRequest) { return fail(not_built()); }
// The response is taken by value, so its transfer is released even though the read fails.
Result<HttpBufferedResponse, std::string> read_blocking_response_limited(HttpOpenResponse, std::string_view, uint64_t) {
    return fail(not_built());
}
Result<Value, std::string> http_request_collect_response(std::string_view, HttpOpenResponse) { return fail(not_built()); }
// Fails without adding any header to the request.
Status<std::string> apply_request_headers(HttpRequest&, const HttpHeaderList&, std::string_view) { return fail(not_built()); }
// Gives the bare number, without a reason phrase: 404 becomes "404".
std::string http_status_text(uint16_t status) { return std::to_string(status); }
Result<Value, std::string> http_get_worker(std::string_view) { return fail(not_built()); }
Result<Value, std::string> http_post_worker(std::string_view, std::string_view) { return fail(not_built()); }
Result<Value, std::string> http_put_worker(std::string_view, std::string_view) { return fail(not_built()); }
Result<Value, std::string> http_delete_worker(std::string_view) { return fail(not_built()); }
Result<std::vector<uint8_t>, std::string> http_get_binary_worker(std::string_view) { return fail(not_built()); }
Result<std::vector<uint8_t>, std::string> http_get_stream_worker(std::string_view) { return fail(not_built()); }

}  // namespace zorv
