/*
 * Matches a header name against a fixed list, ignoring ASCII case; send_http_request uses the
 * answer to strip headers when a redirect changes origin.
 */
#include "http_client/sensitive_headers.hpp"

#include <array>

#include "support/ascii_case.hpp"


namespace zorv {

bool is_sensitive_http_header(std::string_view name) {
    // Cookie is not listed, so the redirect loop tests for it separately.
    static constexpr std::array<std::string_view, 9> kNames = {
        "date",         "api-key",         "x-api-key",          "user-agent", "request-id",
        "x-request-id", "authorization",   "idempotency-key",    "proxy-authorization"};
    for (std::string_view candidate : kNames) {
        if (ascii_equals_ignore_case(name, candidate)) return true;
    }
    return false;
}

}  // namespace zorv
