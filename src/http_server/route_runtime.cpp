// The fixed answers of script servers and the conversion of a handler's
// HttpResponse value into the library's response.
#include "http_server/route_runtime.hpp"

#include <cstdio>
#include <string>

namespace zorv {

HttpServerResponse http_fixed_response(uint16_t status, std::string_view text) {
    HttpServerResponse response = http_response_from_text(text);
    response.status = status;
    return response;
}

// One write per line, so lines of concurrent workers do not interleave;
// line breaks inside the error are flattened to keep it one line.
HttpServerResponse route_handler_failed(std::string_view route, std::string_view error) {
    std::string line = "HTTP route " + std::string(route) + " failed: ";
    for (char c : error) line += (c == '\n' || c == '\r') ? ' ' : c;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    return http_fixed_response(500, "Internal Server Error");
}

// A header that is no token, or whose value holds CR, LF or NUL, would
// split the response: it is left out, the others are sent.
HttpServerResponse http_response_value_to_server(const Value& response) {
    const auto& payload = response.payload<HttpResponseObject>();
    HttpServerResponse out = http_response_from_bytes(payload.body);
    out.status = payload.status;
    for (const auto& [name, value] : payload.headers) {
        if (http_header_is_valid(name, value)) out.headers.emplace_back(name, value);
    }
    return out;
}

}  // namespace zorv
