// The server library's request half: the accessors, and the answers as
// bytes on the wire (status line, the caller's headers, framing, keep-alive).
#include "http_server/library.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <boost/beast/http/status.hpp>

#include "support/ascii_case.hpp"
#include "http_server/library_internal.hpp"

namespace zorv {

namespace {

// Upper bound on the body bytes read at once, and so on the size of one chunk, in a streamed
// answer.
constexpr size_t kStreamPiece = 64 * 1024;

bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 'a' (0x61). No byte outside
    // the ASCII letters lands in that range.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    // strchr also finds the terminating NUL, so a zero byte has to be excluded separately.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

// Framing and connection headers are written by the library alone.
bool is_framing_header(std::string_view name) {
    // A caller's copy of one of these could contradict the framing that response_head writes, so
    // it is dropped there.
    return ascii_equals_ignore_case(name, "content-length") || ascii_equals_ignore_case(name, "transfer-encoding") ||
           ascii_equals_ignore_case(name, "connection");
}

// The Date header line, formatted once per second per thread.
std::string_view date_line() {
    // Being per thread, the cache needs no lock. The returned view points into it and is
    // overwritten by a later call on the same thread, so callers must copy it at once. The initial
    // -1 makes the first call format the line.
    thread_local std::time_t cached_second = -1;
    thread_local char line[64];
    thread_local size_t length = 0;
    std::time_t now = std::time(nullptr);
    if (now != cached_second) {
        std::tm parts{};
        gmtime_r(&now, &parts);
        length = std::strftime(line, sizeof line, "Date: %a, %d %b %Y %H:%M:%S GMT\r\n", &parts);
        cached_second = now;
    }
    return std::string_view(line, length);
}

// None and UntilClose both add no framing line; with UntilClose the end of the connection marks
// the end of the body.
enum class Framing { None, Length, Chunked, UntilClose };

bool status_has_no_body(uint16_t status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// Builds everything up to and including the blank line. `length` matters only with
// Framing::Length.
std::string response_head(const HttpServerRequest& request, uint16_t status, const HttpServerHeaderList& headers,
                          Framing framing, uint64_t length, bool keep_open) {
    std::string head;
    head.reserve(192);
    head += request.version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    head += std::to_string(status);
    head += ' ';
    head += http_status_reason(status);
    head += "\r\n";
    bool has_date = false;
    for (const auto& [name, value] : headers) {
        // Invalid pairs are skipped silently: a CR or LF inside one would otherwise start a new
        // header line or end the head early.
        if (!http_header_is_valid(name, value) || is_framing_header(name)) continue;
        // A Date from the caller replaces the generated one, so the head never gets both.
        has_date = has_date || ascii_equals_ignore_case(name, "date");
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    }
    if (!has_date) head += date_line();
    if (framing == Framing::Length) {
        head += "Content-Length: ";
        head += std::to_string(length);
        head += "\r\n";
    } else if (framing == Framing::Chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    }
    // HTTP/1.1 connections persist by default, so only closing is announced; HTTP/1.0 needs
    // keep-alive spelled out.
    if (!keep_open) {
        head += "Connection: close\r\n";
    } else if (request.version == 10) {
        head += "Connection: keep-alive\r\n";
    }
    head += "\r\n";
    return head;
}

// The span borrows the text, which must outlive the write that uses it.
std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

bool wants_no_body(const HttpServerRequest& request, uint16_t status) {
    return request.method == "HEAD" || status_has_no_body(status);
}

bool keeps_open(const HttpServerRequest& request) { return request.keep_alive && request.connection->reusable(); }

// Ends the answer whatever came of it; the request is consumed either way.
Status<std::string> finish_answer(HttpServerRequest& request, Status<std::string> written, bool keep_open) {
    // After a failed write the peer may hold half an answer, so the connection is not kept for
    // another request.
    request.connection->finish(keep_open && written.ok());
    return written;
}

}  // namespace

std::string_view http_request_method(const HttpServerRequest& request) { return request.method; }
std::string_view http_request_target(const HttpServerRequest& request) { return request.target; }
std::string_view http_request_version(const HttpServerRequest& request) {
    return request.version == 10 ? "HTTP/1.0" : "HTTP/1.1";
}
const HttpServerHeaderList& http_request_headers(const HttpServerRequest& request) { return request.headers; }
std::optional<uint64_t> http_request_declared_length(const HttpServerRequest& request) {
    return request.declared_length;
}
bool http_request_is_tls(const HttpServerRequest& request) { return request.tls; }
std::optional<HttpPeerAddress> http_request_peer(const HttpServerRequest& request) { return request.peer; }

HttpServerBodyReader http_request_body_reader(HttpServerRequest& request) {
    // The reader captures its own copy of the connection handle and does not refer to the request
    // object.
    auto connection = request.connection;
    return [connection](std::span<uint8_t> buffer) { return connection->read_body(buffer); };
}

HttpServerResponse http_response_from_text(std::string_view text) {
    HttpServerResponse response;
    response.headers.emplace_back("Content-Type", "text/plain; charset=UTF-8");
    response.body.assign(text.begin(), text.end());
    return response;
}

HttpServerResponse http_response_from_bytes(std::vector<uint8_t> bytes) {
    HttpServerResponse response;
    response.body = std::move(bytes);
    return response;
}

bool http_header_is_valid(std::string_view name, std::string_view value) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (!is_token_char(c)) return false;
    }
    // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
    // stop before it. An empty value passes.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

Status<std::string> http_respond(HttpServerRequestPtr request, const HttpServerResponse& response) {
    // Set before anything is written, so the deleter does not abandon the connection when the
    // request is destroyed on return.
    request->answered = true;
    bool keep_open = keeps_open(*request);
    bool no_body = wants_no_body(*request, response.status);
    // HEAD and 304 answers keep Length framing although their bytes are withheld: HEAD with a
    // 12-byte body sends "Content-Length: 12" and nothing after the head.
    Framing framing = (response.status >= 100 && response.status < 200) || response.status == 204 ? Framing::None
                                                                                                  : Framing::Length;
    std::string head = response_head(*request, response.status, response.headers, framing, response.body.size(),
                                     keep_open);
    std::array<std::span<const uint8_t>, 2> pieces{bytes_of(head), std::span<const uint8_t>()};
    if (!no_body) pieces[1] = response.body;
    return finish_answer(*request, request->connection->write(pieces), keep_open);
}

Status<std::string> http_respond_streamed(HttpServerRequestPtr request, uint16_t status,
                                          const HttpServerHeaderList& headers, std::optional<uint64_t> length,
                                          const HttpServerBodyReader& body) {
    request->answered = true;
    bool keep_open = keeps_open(*request);
    auto& connection = *request->connection;
    Framing framing = Framing::Length;
    if (status_has_no_body(status) && !length) {
        framing = Framing::None;
    } else if (!length) {
        // Without a length, HTTP/1.1 can chunk; an older client can only learn where the body ends
        // from the close, which is why keep_open is cleared next.
        framing = request->version == 11 ? Framing::Chunked : Framing::UntilClose;
    }
    if (framing == Framing::UntilClose) keep_open = false;
    std::string head = response_head(*request, status, headers, framing, length.value_or(0), keep_open);
    // Only the head goes out, and the body reader is not called at all.
    if (wants_no_body(*request, status)) {
        std::array<std::span<const uint8_t>, 1> pieces{bytes_of(head)};
        return finish_answer(*request, connection.write(pieces), keep_open);
    }
    // Sized to a short body, capped at one piece, and at least one byte: 100 declared bytes give a
    // 100-byte buffer, 1 MiB gives 64 KiB.
    std::vector<uint8_t> buffer(length ? std::clamp<uint64_t>(*length, 1, kStreamPiece) : kStreamPiece);
    uint64_t sent = 0;
    bool head_sent = false;
    char chunk_size[24];
    for (;;) {
        size_t want = buffer.size();
        // Never asks for more than was declared: for 100000 bytes the reads want at most 65536 and
        // then 34464. At 0 the loop ends without another call to the reader.
        if (length) want = static_cast<size_t>(std::min<uint64_t>(want, *length - sent));
        if (want == 0) break;
        auto got = body(std::span(buffer.data(), want));
        if (!got) {
            // Closing without the final chunk or the remaining bytes lets the client see that the
            // body was cut short.
            return finish_answer(*request, fail("response body read failed: " + std::string(std::strerror(got.error()))),
                                 false);
        }
        // Must stop before a chunk is written, since a chunk of size 0 would itself end a chunked
        // body.
        if (*got == 0) break;
        size_t n = std::min(*got, want);
        // Slots are head, chunk size line, data and chunk end; unused ones stay empty. The head
        // travels with the first piece of body in one write.
        std::array<std::span<const uint8_t>, 4> pieces{};
        if (!head_sent) pieces[0] = bytes_of(head);
        if (framing == Framing::Chunked) {
            // Chunk sizes are hexadecimal: 65536 bytes are announced as "10000".
            int size_length = std::snprintf(chunk_size, sizeof chunk_size, "%zx\r\n", n);
            pieces[1] = bytes_of(std::string_view(chunk_size, size_length));
            pieces[3] = bytes_of("\r\n");
        }
        pieces[2] = std::span<const uint8_t>(buffer.data(), n);
        auto written = connection.write(pieces);
        if (!written) return finish_answer(*request, std::move(written), false);
        head_sent = true;
        sent += n;
    }
    // The body fell short, say 60 bytes of a declared 100. The head is still sent if no byte came,
    // then the connection closes, because a next answer would be read as the missing bytes.
    if (length && sent != *length) {
        if (!head_sent) {
            std::array<std::span<const uint8_t>, 1> pieces{bytes_of(head)};
            (void)connection.write(pieces);
        }
        return finish_answer(*request, fail(std::string("response body ended before its declared length")), false);
    }
    std::array<std::span<const uint8_t>, 2> pieces{};
    // An empty body never reached the write in the loop, so its head goes out here.
    if (!head_sent) pieces[0] = bytes_of(head);
    if (framing == Framing::Chunked) pieces[1] = bytes_of("0\r\n\r\n");
    // With a known length or UntilClose, everything has already been written once the head is out.
    if (pieces[0].empty() && pieces[1].empty()) return finish_answer(*request, Unit{}, keep_open);
    return finish_answer(*request, connection.write(pieces), keep_open);
}

// Beast's table of reason phrases is header-only: the core keeps it, so
// answers are worded without the server library loaded.
std::string_view http_status_reason(unsigned status) {
    auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
    // Numbers outside Beast's table get this marker, replaced by a plain word fit for the status
    // line.
    if (reason == "<unknown-status>") return "Unknown";
    return std::string_view(reason.data(), reason.size());
}

void HttpServerRequestDeleter::operator()(HttpServerRequest* request) const {
    // A request dropped without an answer gives up its connection; an answered one has already
    // passed through finish().
    if (!request->answered && request->connection) request->connection->abandon();
    delete request;
}

}  // namespace zorv
