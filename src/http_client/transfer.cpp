// One exchange on one curl easy handle inside a multi handle of its own:
// reading the response drives the transfer, so no thread of ours waits in
// curl and the reader decides how much body is held. Built as the "http"
// support library, so libcurl loads only when a request is made.
#include "http_client/transfer.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "support/ascii_case.hpp"
#include "lazy_libraries/http_library.hpp"
#include "net/socket_address.hpp"

namespace zorv {
namespace {

// The transfer on its own easy and multi handles.
struct CurlTransfer final : HttpTransfer {
    ~CurlTransfer() override;

    // Sets the handle up for the hop and runs it until the final
    // response's headers are in, or the exchange failed.
    Status<std::string> start(const HttpHop& hop);
    Result<size_t, std::string> read_some(std::vector<uint8_t>& out, size_t max) override;
    std::optional<std::string> redirect_url() const override;

    // Callback state, public for the C callbacks.
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* header_lines = nullptr;
    curl_slist* resolve_lines = nullptr;
    // Set once the final response's header block has closed; from then on on_header_line ignores
    // what it is given.
    bool headers_done = false;
    // The exchange is over, well or badly, and result says which. Bytes may still be waiting in
    // pending.
    bool finished = false;
    bool paused = false;
    CURLcode result = CURLE_OK;
    // Received body bytes; those before pending_pos have already been handed to the reader.
    std::vector<uint8_t> pending;
    size_t pending_pos = 0;
    // Shared with the hop. curl reads these bytes in place, so this reference must last as long as
    // the easy handle.
    std::shared_ptr<const std::vector<uint8_t>> body;
    int body_file = -1;
    uint64_t body_file_length = 0;
    uint64_t body_file_pos = 0;
    bool guard_sockets = false;
    bool head_request = false;
    std::string refused_address;
    // curl writes here through a raw pointer and the callbacks hold the object's address, so a
    // started transfer must stay where it is in memory.
    char error_text[CURL_ERROR_SIZE] = {};

private:
    Status<std::string> pump_until_headers();
    Status<std::string> pump_once(bool want_body);
    std::string failure_text() const;
};

// Body bytes held before the transfer pauses until the reader catches up.
constexpr size_t kPendingHighWater = 256 * 1024;
// curl's receive buffer: larger pieces mean fewer callbacks on big bodies.
constexpr long kReceiveBufferBytes = 128 * 1024;

std::string_view trim_header_space(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// Status lines reset the list: only the last response's headers count.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    // curl hands over one complete header line per call. Returning anything but the full length
    // would make it abort the transfer, so lines that are skipped still report their length.
    auto* transfer = static_cast<CurlTransfer*>(user);
    size_t length = size * count;
    if (transfer->headers_done) return length;  // trailers
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        transfer->headers.clear();
        size_t space = line.find(' ');
        transfer->status = 0;
        if (space != std::string_view::npos) {
            // Reads the digits after the first space, so "HTTP/1.1 200 OK" and "HTTP/2 200" both
            // give 200. With no digits the status stays 0.
            for (size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
                transfer->status = static_cast<uint16_t>(transfer->status * 10 + (line[i] - '0'));
            }
        }
        return length;
    }
    if (line.empty()) {
        // The blank line after a 1xx response does not count: a 103 is followed by another status
        // line, which clears its headers and starts over.
        if (transfer->status >= 200) transfer->headers_done = true;
        return length;
    }
    // A line starting with a space or tab continues the previous value: "a" followed by "  b"
    // becomes "a b".
    if ((line.front() == ' ' || line.front() == '\t') && !transfer->headers.empty()) {
        auto& last = transfer->headers.back().second;
        last += ' ';
        last += trim_header_space(line);
        return length;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    transfer->headers.emplace_back(ascii_lower_text(trim_header_space(line.substr(0, colon))),
                                   std::string(trim_header_space(line.substr(colon + 1))));
    return length;
}

size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<CurlTransfer*>(user);
    size_t length = size * count;
    // The mark is tested before the piece is added, so pending can pass it by up to one piece. On
    // a pause curl keeps the refused piece and delivers it again after read_some resumes the
    // transfer, so no bytes are lost.
    if (transfer->pending.size() - transfer->pending_pos >= kPendingHighWater) {
        transfer->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Same element type on both sides, so the insert is one copy.
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    transfer->pending.insert(transfer->pending.end(), bytes, bytes + length);
    return length;
}

// Streams a file body from the descriptor; a file that ends early aborts.
size_t on_upload_bytes(char* buffer, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<CurlTransfer*>(user);
    uint64_t left = transfer->body_file_length - transfer->body_file_pos;
    size_t want = static_cast<size_t>(std::min<uint64_t>(left, size * count));
    // Zero tells curl the upload is complete.
    if (want == 0) return 0;
    for (;;) {
        // pread takes its own offset and leaves the descriptor's position alone, so a redirect
        // that repeats the body starts again at 0 in a new transfer. A short read is fine: curl
        // asks again for the rest.
        ssize_t got = ::pread(transfer->body_file, buffer, want, static_cast<off_t>(transfer->body_file_pos));
        if (got < 0 && errno == EINTR) continue;
        // An end of file here means fewer bytes than the length already promised to the server, so
        // the request cannot be completed.
        if (got <= 0) return CURL_READFUNC_ABORT;
        transfer->body_file_pos += static_cast<uint64_t>(got);
        return static_cast<size_t>(got);
    }
}

// The last line of defence: whatever the transfer tries, a guarded one
// never opens a socket to a blocked address.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* transfer = static_cast<CurlTransfer*>(user);
    if (transfer->guard_sockets) {
        // The policy judges IP addresses only, so a guarded transfer refuses other families, such
        // as Unix sockets.
        if (address->family != AF_INET && address->family != AF_INET6) return CURL_SOCKET_BAD;
        SocketAddress target = from_sockaddr(&address->addr);
        if (is_blocked_destination_ip(target.ip)) {
            // Kept for failure_text, because curl itself would only report that it could not
            // connect.
            transfer->refused_address = format_ip_address(target.ip);
            return CURL_SOCKET_BAD;
        }
    }
    // Close-on-exec keeps the connection from being inherited by programs the process starts.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// OpenSSL's own default trust (SSL_CERT_FILE, SSL_CERT_DIR, else the
// system store) rather than the bundle path compiled into curl.
CURLcode on_ssl_context(CURL*, void* context, void*) {
    SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(context));
    return CURLE_OK;
}

// Requests run on several threads, and global initialisation must happen once, before the first
// easy handle is made.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool has_header(const HttpHeaderList& headers, std::string_view lower_name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return ascii_lower_text(header.first) == lower_name; });
}

long remaining_ms(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Never below 1, because curl takes a timeout of 0 as no limit. The deadline covers all hops:
    // if the first uses 12 s of 30 s, the next gets about 18000 ms, and one already 5 ms late gets
    // 1 ms.
    return std::max<long>(1, static_cast<long>(left.count()));
}

// The easy handle leaves the multi handle before either is destroyed. The lists go last, since
// curl uses them without copying. The null checks cover a start that failed halfway.
CurlTransfer::~CurlTransfer() {
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    curl_slist_free_all(header_lines);
    curl_slist_free_all(resolve_lines);
}

// Returns success once the headers are in, even if the exchange broke in the same round; read_some
// then reports that failure after the bytes that did arrive. Meant to be called once per object.
Status<std::string> CurlTransfer::start(const HttpHop& hop) {
    init_curl_once();
    easy = curl_easy_init();
    multi = curl_multi_init();
    if (!easy || !multi) return fail(std::string("cannot create an HTTP transfer"));
    body = hop.body;
    body_file = hop.body_file;
    body_file_length = hop.body_file_length;
    guard_sockets = hop.guard_sockets;
    head_request = hop.method == "HEAD";
    url = hop.url;

    curl_easy_setopt(easy, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, hop.https_only ? "https" : "http,https");
    if (hop.connect_timeout_ms > 0) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, hop.connect_timeout_ms);
    // Keeps curl from using signals for its timeouts, which is unsuitable in a process with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
    // Without this, a proxy's own 200 reply to CONNECT would reach on_header_line and be taken for
    // the final response.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, remaining_ms(hop.deadline));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body_bytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // Clearing both paths leaves on_ssl_context as the source of the trusted certificates.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    if (hop.no_proxy) {
        // An empty proxy string, unlike an unset one, also overrides the proxy environment
        // variables.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    }
    // Entries have the form host:port:address,address and fill curl's name cache, so the
    // connection uses these addresses without a new lookup.
    for (const auto& entry : hop.resolve) resolve_lines = curl_slist_append(resolve_lines, entry.c_str());
    if (resolve_lines) curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve_lines);

    for (const auto& [name, value] : hop.headers) {
        // "Name;" is how curl sends a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        header_lines = curl_slist_append(header_lines, line.c_str());
    }
    // curl's own additions that no caller asked for.
    header_lines = curl_slist_append(header_lines, "Expect:");
    // A name with nothing after the colon removes the header. For a POST curl would otherwise
    // claim a form-encoded body.
    if (!has_header(hop.headers, "content-type")) header_lines = curl_slist_append(header_lines, "Content-Type:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_lines);

    bool has_body = body || body_file >= 0;
    if (head_request) {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (has_body || hop.method == "POST") {
        // Every request with a body takes the POST path; for PUT and others, only the verb is
        // replaced below. A POST without a body also comes here and sends a length of 0.
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        if (body_file >= 0) {
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, on_upload_bytes);
            curl_easy_setopt(easy, CURLOPT_READDATA, this);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_file_length));
        } else {
            static const char kEmpty[] = "";
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
            // curl does not copy these bytes. The pointer must not be null even for an empty body,
            // or curl would turn to its read callback for the data.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body && !body->empty() ? reinterpret_cast<const char*>(body->data()) : kEmpty);
        }
        if (hop.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    } else if (hop.method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }

    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return fail(std::string("cannot start an HTTP transfer"));
    if (auto pumped = pump_until_headers(); !pumped) return pumped;
    // The exchange ended before a header block closed. If curl still calls that a success, its own
    // response code stands in for the one on_header_line did not deliver.
    if (!headers_done) {
        if (result != CURLE_OK) return fail(failure_text());
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        status = static_cast<uint16_t>(code);
        headers_done = true;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // curl gives -1 for an unknown length. Responses to HEAD, 204 and 304 have no body, so a
    // length they name must not be checked against the cap or reserved.
    if (length >= 0 && !head_request && status != 204 && status != 304) declared_length = static_cast<uint64_t>(length);
    char* effective = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) url = effective;
    return Unit{};
}

// Ending without headers is not an error at this point; start sorts out that case from result.
Status<std::string> CurlTransfer::pump_until_headers() {
    while (!headers_done && !finished) {
        if (auto pumped = pump_once(false); !pumped) return pumped;
    }
    return Unit{};
}

// One round of curl's work, then a wait for the sockets when it made no
// progress the caller can use: the headers, or (for a body reader) bytes.
Status<std::string> CurlTransfer::pump_once(bool want_body) {
    int running = 0;
    CURLMcode code = curl_multi_perform(multi, &running);
    if (code != CURLM_OK) return fail(std::string(curl_multi_strerror(code)));
    int queued = 0;
    // Only one easy handle is attached, so a done message is about this transfer. The result is
    // copied out at once because the message belongs to curl.
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE) {
            finished = true;
            result = message->data.result;
        }
    }
    if (finished || (want_body ? pending_pos < pending.size() : headers_done)) return Unit{};
    // Waits for at most a second, and less when one of curl's own timers is due. Coming back with
    // nothing new is normal, since both callers loop.
    code = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    if (code != CURLM_OK) return fail(std::string(curl_multi_strerror(code)));
    return Unit{};
}

Result<size_t, std::string> CurlTransfer::read_some(std::vector<uint8_t>& out, size_t max) {
    // Zero is also the end-of-body answer, so a caller that passes 0 learns nothing about the
    // body's end.
    if (max == 0) return size_t{0};
    // The order inside matters: held bytes are delivered first, then a pause is lifted, and only
    // then does the end or a failure count.
    while (pending_pos == pending.size()) {
        pending.clear();
        pending_pos = 0;
        if (paused) {
            paused = false;
            curl_easy_pause(easy, CURLPAUSE_CONT);
            // Resuming can call on_body_bytes straight away, so pending is looked at again before
            // waiting on the sockets.
            continue;
        }
        if (finished) {
            if (result != CURLE_OK) return fail(failure_text());
            return size_t{0};
        }
        if (auto pumped = pump_once(true); !pumped) return fail(std::move(pumped.error()));
    }
    // The swap would lose bytes already in out, so it is limited to an empty one, and to a buffer
    // that is unread and within max.
    if (out.empty() && pending_pos == 0 && pending.size() <= max) {
        // The whole buffer is wanted: hand it over instead of copying it.
        out.swap(pending);
        pending.clear();
        return out.size();
    }
    // With 250 bytes held and max at 100, three calls take 100, 100 and 50.
    size_t take = std::min(max, pending.size() - pending_pos);
    out.insert(out.end(), pending.begin() + static_cast<std::ptrdiff_t>(pending_pos),
               pending.begin() + static_cast<std::ptrdiff_t>(pending_pos + take));
    pending_pos += take;
    return take;
}

// curl is never told to follow redirects itself; it only reports the absolute URL it would have
// gone to. The text belongs to the handle, so it is copied.
std::optional<std::string> CurlTransfer::redirect_url() const {
    char* target = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || !target) return std::nullopt;
    return std::string(target);
}

std::string CurlTransfer::failure_text() const {
    // Goes from most to least specific: the refused address, curl's detailed text, then the
    // general text for the result code.
    if (!refused_address.empty()) {
        return "connection to " + refused_address + " refused by outbound destination policy 'deny_private'";
    }
    if (error_text[0] != '\0') return error_text;
    return curl_easy_strerror(result);
}

Result<std::unique_ptr<HttpTransfer>, std::string> start_transfer(const HttpHop& hop) {
    auto transfer = std::make_unique<CurlTransfer>();
    // On failure the destructor frees whatever handles and lists start had already made.
    if (auto started = transfer->start(hop); !started) return fail(std::move(started.error()));
    return std::unique_ptr<HttpTransfer>(std::move(transfer));
}

const HttpLibrary kHttpLibrary{start_transfer};

}  // namespace
}  // namespace zorv

// C linkage keeps the symbol's name unmangled, so it can be looked up by that plain name. The
// table it points to is static and must not be freed.
extern "C" const void* zorv_lazy_http() { return &zorv::kHttpLibrary; }
