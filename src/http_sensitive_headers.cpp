/*
 * Decides whether a header name belongs to a fixed set by comparing it with each entry through a
 * comparison that folds ASCII case.
 */
#include "http_sensitive_headers.hpp"

#include <array>

namespace zorv {

bool http_header_name_equals(std::string_view name, std::string_view lower_name) {
    if (name.size() != lower_name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // Only this side is folded, so an upper-case letter in `lower_name` could never match.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_name[i]) return false;
    }
    return true;
}

bool is_sensitive_http_header(std::string_view name) {
    // Entries must stay in lower case, and the array size must follow the list.
    static constexpr std::array<std::string_view, 9> kNames = {
        "date",         "api-key",         "x-api-key",          "user-agent", "request-id",
        "x-request-id", "authorization",   "idempotency-key",    "proxy-authorization"};
    for (std::string_view candidate : kNames) {
        if (http_header_name_equals(name, candidate)) return true;
    }
    return false;
}

}  // namespace zorv
