// Placeholder bodies: the async requests' client and reader are not built yet.
#include "http_request_utils.hpp"

namespace zorv {

Result<HttpClient, std::string> build_async_http_client(std::string_view) {
    return fail(std::string("Failed to create async HTTP client: not available"));
}
Result<HttpTextResponse, std::string> read_async_response_limited(HttpOpenResponse, std::string_view op) {
    return fail(std::string(op) + " failed: not available");
}

}  // namespace zorv
