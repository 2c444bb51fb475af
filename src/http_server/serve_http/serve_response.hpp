#pragma once
// The responses of the serve command: what a handler decides, before it is
// handed to the server library.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "http_server/library.hpp"
#include "files/plain_io.hpp"

namespace zorv {

struct ServeOptions;

// A run of bytes of an open file, read as the library pulls.
struct FileSlice {
    FileDescriptor file;
    uint64_t offset = 0;
    uint64_t count = 0;
};

struct ServeResponse {
    uint16_t status = 200;
    HttpServerHeaderList headers;
    std::variant<std::string, FileSlice> body;
    std::optional<uint64_t> length;  // the declared Content-Length
};

// Appends the pair unless the value holds a control byte.
void push_header(HttpServerHeaderList& headers, std::string_view name, std::string_view value);

// Two headers always; the hardened set, and HSTS over TLS, when asked.
void push_security_headers(HttpServerHeaderList& headers, bool hardened, bool secure);

// A plain-text answer that is never cached; `extra` goes before the
// security headers.
ServeResponse text_response(uint16_t status, std::string_view text, bool hardened, bool secure,
                            std::optional<std::pair<std::string_view, std::string_view>> extra = std::nullopt);

// The headers of a file answer: type, encoding, ranges, tag, caching, then
// the security headers.
void file_response_headers(HttpServerHeaderList& headers, std::string_view path, std::optional<std::string_view> etag,
                           const ServeOptions& options, bool secure);

// HEAD (and 304) answers keep their declared length but carry no body.
void apply_head_semantics(ServeResponse& response, bool is_head);

// Hands the answer to the library; a failure to send is the client's loss.
void finish_response(HttpServerRequestPtr request, ServeResponse response);

}  // namespace zorv
