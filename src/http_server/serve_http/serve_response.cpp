// Building and sending the serve command's answers.
#include "http_server/serve_http/serve_response.hpp"

#include "http_server/serve_http/content_type.hpp"
#include "http_server/serve_http/serve_options.hpp"

namespace zorv {

// Assembles answers as status, headers, body and length. text_response builds whole in-memory
// answers and file_response_headers supplies the headers for files, and both add the security set.
// Headers added here go through push_header, which silently drops one whose value holds a control
// byte, tabs included, because a CR or LF could start a header of its own. apply_head_semantics
// needs the length already set, since it discards the body but keeps that number.
void push_header(HttpServerHeaderList& headers, std::string_view name, std::string_view value) {
    for (char c : value) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) return;
    }
    headers.emplace_back(std::string(name), std::string(value));
}

void push_security_headers(HttpServerHeaderList& headers, bool hardened, bool secure) {
    push_header(headers, "X-Content-Type-Options", "nosniff");
    push_header(headers, "Referrer-Policy", "no-referrer");
    if (!hardened) return;
    push_header(headers, "X-Frame-Options", "DENY");
    push_header(headers, "Cross-Origin-Opener-Policy", "same-origin");
    push_header(headers, "Cross-Origin-Resource-Policy", "same-origin");
    push_header(headers, "Permissions-Policy", "geolocation=(), microphone=(), camera=()");
    push_header(headers, "Content-Security-Policy",
                "default-src 'self'; object-src 'none'; base-uri 'self'; frame-ancestors 'none'");
    // Sent only over TLS, as browsers ignore this header on plain HTTP. The age is 365 days in
    // seconds, so a browser insists on HTTPS for that long after a visit.
    if (secure) push_header(headers, "Strict-Transport-Security", "max-age=31536000; includeSubDomains");
}

ServeResponse text_response(uint16_t status, std::string_view text, bool hardened, bool secure,
                            std::optional<std::pair<std::string_view, std::string_view>> extra) {
    ServeResponse response;
    response.status = status;
    push_header(response.headers, "Content-Type", "text/plain; charset=utf-8");
    // Keeps a passing error, such as the 503 of a full server, out of caches.
    push_header(response.headers, "Cache-Control", "no-store");
    if (extra) push_header(response.headers, extra->first, extra->second);
    push_security_headers(response.headers, hardened, secure);
    response.body = std::string(text);
    response.length = text.size();
    return response;
}

void file_response_headers(HttpServerHeaderList& headers, std::string_view path, std::optional<std::string_view> etag,
                           const ServeOptions& options, bool secure) {
    // The path should be that of the file actually sent: "app.js.br" yields the JavaScript type
    // together with encoding "br".
    FileContentType type = file_content_type(path_file_name(path));
    push_header(headers, "Content-Type", type.content_type);
    if (type.content_encoding) push_header(headers, "Content-Encoding", *type.content_encoding);
    push_header(headers, "Accept-Ranges", "bytes");
    if (etag) push_header(headers, "ETag", *etag);
    push_header(headers, "Cache-Control", "public, max-age=" + std::to_string(options.cache_max_age));
    push_security_headers(headers, options.hardened, secure);
}

void apply_head_semantics(ServeResponse& response, bool is_head) {
    if (!is_head && response.status != 304) return;
    response.body = std::string();
    // A HEAD answer keeps the length the GET would have had; only an unset one becomes 0, matching
    // the emptied body.
    if (!response.length) response.length = 0;
}

}  // namespace zorv
