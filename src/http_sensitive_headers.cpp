#include "http_sensitive_headers.hpp"

#include <array>

namespace zorv {

bool is_sensitive_http_header(std::string_view name) {
    static constexpr std::array<std::string_view, 9> kNames = {
        "date",         "api-key",         "x-api-key",          "user-agent", "request-id",
        "x-request-id", "authorization",   "idempotency-key",    "proxy-authorization"};
    for (std::string_view candidate : kNames) {
        if (candidate.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            char c = name[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == candidate[i];
        }
        if (same) return true;
    }
    return false;
}

}  // namespace zorv
