// Header lookups shared by the request checks and the response choices.
#include "http_server/serve_http/header_text.hpp"

#include "support/ascii_case.hpp"

namespace zorv {

// Trims header values and finds headers by name without copying; the results are views into the
// caller's text or header list and must not outlive it.
std::string_view trim_header_blanks(std::string_view text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

std::optional<std::string_view> find_request_header(const HttpServerHeaderList& headers, std::string_view name) {
    for (const auto& [header, value] : headers) {
        if (ascii_equals_ignore_case(header, name)) return std::string_view(value);
    }
    return std::nullopt;
}

}  // namespace zorv
