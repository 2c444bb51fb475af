// Reading a response under the body cap, the verbs' response value, and
// the checks on script-supplied headers.
#include "http_client/transfer.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

// The count is the declared length when the response gave one; otherwise it is where reading
// stopped. With a limit of 10, an undeclared body of 5000 bytes is reported as 11 bytes.
std::string exceeds_message(std::string_view op, uint64_t count, uint64_t limit) {
    return std::string(op) + " failed: response body exceeds maximum network body size (" + std::to_string(count) +
           " bytes > " + std::to_string(limit) + " bytes)";
}

// RFC 9110 tchar.
bool is_token_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Bytes from 128 up pass, while CR, LF, NUL, the other control bytes and DEL do not. The parameter
// must stay unsigned: as a negative char, a high byte would fail the c >= 32 test.
bool is_header_value_byte(unsigned char c) { return c == '\t' || (c >= 32 && c != 127); }

}  // namespace

// Gives the message for the first fault, the name judged before the value, or nothing when both
// pass. An empty name is a fault; an empty value is not. Both apply_request_headers and
// send_http_request rely on this one check.
std::optional<std::string> http_header_fault(std::string_view name, std::string_view value) {
    bool name_ok = !name.empty();
    for (unsigned char c : name) name_ok = name_ok && is_token_char(c);
    if (!name_ok) return std::string("invalid header name: invalid HTTP header name");
    for (unsigned char c : value) {
        if (!is_header_value_byte(c)) return std::string("invalid header value: failed to parse header value");
    }
    return std::nullopt;
}

// Extension methods such as PROPFIND pass, since only the characters are judged. A space or line
// break is refused because it would end the method early on the request line.
bool is_http_method_token(std::string_view method) {
    if (method.empty()) return false;
    for (unsigned char c : method) {
        if (!is_token_char(c)) return false;
    }
    return true;
}

Result<HttpBufferedResponse, std::string> read_blocking_response_limited(HttpOpenResponse response, std::string_view op,
                                                                         uint64_t limit) {
    // Zero is refused along with limits over the global cap, which also bounds the limit + 1
    // arithmetic below.
    if (limit < 1 || limit > kMaxNetworkBodyBytes) {
        return fail(std::string(op) + " failed: response body limit must be 1-" + std::to_string(kMaxNetworkBodyBytes) +
                    " bytes");
    }
    HttpBufferedResponse out;
    out.status = response.status();
    out.headers = response.headers();
    // A body of undeclared length skips this test and is caught by the read loop instead.
    if (auto declared = response.declared_length(); declared && *declared > limit) {
        return fail(exceeds_message(op, *declared, limit));
    }
    // Must follow the limit check: the server chooses the declared length, and only after that
    // check is the reservation bounded by the limit.
    if (auto declared = response.declared_length()) out.body.reserve(static_cast<size_t>(*declared));
    while (out.body.size() <= limit) {
        // Asking for one byte past the limit tells a full body from an oversized one. With a limit
        // of 10 and 10 bytes held, the next call asks for 1: a count of 0 accepts the body, a
        // count of 1 makes 11 and fails below.
        auto got = response.read_some(out.body, static_cast<size_t>(limit + 1 - out.body.size()));
        if (!got) return fail(std::string(op) + " failed while reading response body: " + got.error());
        if (*got == 0) break;
    }
    if (out.body.size() > limit) return fail(exceeds_message(op, out.body.size(), limit));
    return out;
}

// An error status such as 404 is still a successful result here, so scripts have to look at
// "status" themselves. Only a failed or oversized read becomes an error.
Result<Value, std::string> http_request_collect_response(std::string_view op, HttpOpenResponse response) {
    auto read = read_blocking_response_limited(std::move(response), op, kMaxNetworkBodyBytes);
    if (!read) return fail(std::move(read.error()));
    DictMap map;
    dict_insert(map, "status", Value::from_int(read->status));
    std::string_view bytes(reinterpret_cast<const char*>(read->body.data()), read->body.size());
    dict_insert(map, "body", value_string_from_owned(lossy_utf8_text(bytes)));
    return Value::new_dict(std::move(map));
}

// Stops at the first faulty pair. The pairs before it are already in the request by then, so a
// failure does not leave the request as it was.
Status<std::string> apply_request_headers(HttpRequest& request, const HttpHeaderList& headers, std::string_view op) {
    for (const auto& [name, value] : headers) {
        if (auto fault = http_header_fault(name, value)) return fail(std::string(op) + " failed: " + *fault);
        request.headers.emplace_back(name, value);
    }
    return Unit{};
}

std::string http_status_text(uint16_t status) {
    struct Reason {
        uint16_t code;
        std::string_view text;
    };
    static constexpr Reason kReasons[] = {
        {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
        {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
        {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
        {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
        {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
        {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
        {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
        {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"},
        {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"},
        {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
        {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"}, {426, "Upgrade Required"},
        {428, "Precondition Required"}, {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
        {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"},
        {508, "Loop Detected"}, {510, "Not Extended"}, {511, "Network Authentication Required"},
        {425, "Too Early"},
    };
    // The search runs through the whole table, so entries need no numeric order.
    for (const auto& reason : kReasons) {
        if (reason.code == status) return std::to_string(status) + " " + std::string(reason.text);
    }
    return std::to_string(status) + " <unknown status code>";
}

// Stricter than the check for sending: a value with bytes above 0x7E may go out in a request but
// is hidden from scripts when it arrives.
bool is_visible_header_value(std::string_view value) {
    for (unsigned char c : value) {
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    }
    return true;
}

Value visible_headers_dict(const HttpHeaderList& headers) {
    DictMap map;
    for (const auto& [name, value] : headers) {
        // A hidden value is skipped before the insert, so it never replaces a visible one: "a"
        // followed by a value holding byte 0x80 leaves "a".
        if (is_visible_header_value(value)) dict_insert(map, name, value_string_from_str(value));
    }
    return Value::new_dict(std::move(map));
}

}  // namespace zorv
