// The static-file handler: limits, method, target, confinement, then the
// file, its variants, conditionals and ranges. Every check runs in a fixed
// order so the same request always gets the same status.
#include "http_server/serve_http/static_request.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "support/ascii_case.hpp"
#include "files/confined_path.hpp"
#include "http_server/serve_http/byte_range.hpp"
#include "http_server/serve_http/entity_tag.hpp"
#include "http_server/serve_http/header_text.hpp"
#include "http_server/serve_http/precompressed.hpp"
#include "http_server/serve_http/request_path.hpp"

namespace zorv {

namespace {

// Decides the complete answer to one static request without sending it. Handler::answer runs the
// refusals in order, then turns the target into a candidate path, the candidate into a canonical
// path, and that into an open file with headers. The confinement steps return either a path or a
// finished refusal, so the first failure ends the chain. The body is left as a file slice or a
// short text, and HEAD is handled once at the very end.
constexpr std::string_view kLabel = "request path";

// These get 405 with an Allow header; other unsupported methods get 501. The comparison is
// case-sensitive, so "get" also ends in 501.
constexpr std::array<std::string_view, 7> kRefusedMethods{"POST",    "PUT",   "DELETE", "CONNECT",
                                                          "OPTIONS", "TRACE", "PATCH"};

std::string_view reason_text(uint16_t status) {
    switch (status) {
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 416: return "Range Not Satisfiable";
        case 501: return "Not Implemented";
        default: return "Internal Server Error";
    }
}

// Holds references only, so it must not outlive the arguments of answer_static_request, which uses
// it within a single expression.
struct Handler {
    const StaticRequest& request;
    const ServeRoot& root;
    const ServeOptions& options;

    ServeResponse status_response(uint16_t status) const {
        return text_response(status, reason_text(status), options.hardened, request.secure);
    }

    // EINVAL is what open_regular_file reports for a directory or other non-regular file, so those
    // look missing (404). Unlisted errors, such as EXDEV for a path outside the root, become 500.
    ServeResponse io_error_response(int error) const {
        if (error == ENOENT || error == EINVAL) return status_response(404);
        if (error == EACCES || error == EPERM) return status_response(403);
        return status_response(500);
    }

    // The root's own 404.html when it is a safe regular file, else text.
    ServeResponse not_found_response() const {
        char buffer[PATH_MAX];
        std::string page = root.path + "/404.html";
        if (!::realpath(page.c_str(), buffer)) return status_response(404);
        std::string canonical(buffer);
        auto remainder = strip_root_prefix(canonical, root.path);
        // The page may itself be a link, so its resolved path is checked again. Each failure here
        // falls back to plain text instead of calling this method again, which rules out
        // recursion.
        if (!remainder || is_hidden_or_backup_path(*remainder)) return status_response(404);
        auto file = open_regular_file(root, canonical);
        if (!file) return status_response(404);
        ServeResponse response;
        response.status = 404;
        file_response_headers(response.headers, canonical, std::nullopt, options, request.secure);
        // The shared file headers may carry a caching rule meant for successful answers. It is
        // removed before no-store is added, so that two Cache-Control headers never contradict
        // each other.
        std::erase_if(response.headers, [](const auto& header) {
            return ascii_equals_ignore_case(header.first, "Cache-Control");
        });
        push_header(response.headers, "Cache-Control", "no-store");
        response.length = file->size;
        response.body = FileSlice{std::move(file->file), 0, file->size};
        return response;
    }

    std::optional<ServeResponse> limit_refusal() const {
        // Rebuilds the size of the request line: two spaces and the closing CRLF are added to the
        // parts. "GET /a HTTP/1.1" counts 3+1+2+1+8+2 = 17 bytes.
        uint64_t line = request.method.size() + 1 + request.target.size() + 1 + request.version.size() + 2;
        if (line > options.max_request_line_bytes) return status_response(414);
        if (request.headers.size() > options.max_header_count) return status_response(413);
        uint64_t header_bytes = 0;
        // The 4 stands for the colon, the space and the CRLF of each header line, so Host with
        // value "x" counts 9 bytes.
        for (const auto& [name, value] : request.headers) header_bytes += name.size() + value.size() + 4;
        if (header_bytes > options.max_header_bytes) return status_response(413);
        // Judges the declared length alone; a request that declares none passes this check.
        if (request.declared_length && *request.declared_length > options.max_request_body_bytes) {
            return status_response(413);
        }
        return std::nullopt;
    }

    std::optional<ServeResponse> method_refusal() const {
        if (request.method == "GET" || request.method == "HEAD") return std::nullopt;
        for (std::string_view method : kRefusedMethods) {
            if (request.method == method) {
                return text_response(405, reason_text(405), options.hardened, request.secure,
                                     std::pair<std::string_view, std::string_view>{"Allow", "GET, HEAD"});
            }
        }
        return status_response(501);
    }

    // The candidate file below the root after every lexical check, or the
    // refusal.
    Result<std::string, ServeResponse> confined_candidate() const {
        auto decoded = decode_request_path(request.target);
        if (!decoded) return fail(status_response(decoded.error()));
        std::string relative = decoded->empty() ? options.index : std::move(decoded.value());
        auto normalized = normalize_safe_relative_path(relative, kLabel);
        if (!normalized || is_hidden_or_backup_path(*normalized)) return fail(status_response(403));
        auto candidate = validate_safe_relative_path(root.path, *normalized, kLabel);
        if (!candidate) return fail(status_response(403));
        struct stat status {};
        // A directory is answered by its index file: with index.html as the index, docs becomes
        // docs/index.html. A failed stat is ignored here because canonical_target resolves the
        // same path next and reports the error.
        if (::stat(candidate->c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            candidate.value() += "/" + options.index;
        }
        return std::move(candidate.value());
    }

    // The canonical form of the candidate, still beneath the root and not
    // hidden once links are resolved.
    Result<std::string, ServeResponse> canonical_target(const std::string& candidate) const {
        char buffer[PATH_MAX];
        if (!::realpath(candidate.c_str(), buffer)) {
            // Saved at once, since building a response can make calls that overwrite errno.
            int error = errno;
            return fail(error == ENOENT ? not_found_response() : io_error_response(error));
        }
        std::string canonical(buffer);
        // The earlier checks saw only the requested name. A harmless-looking link may resolve
        // outside the root or to a hidden file, so both rules are applied again to the resolved
        // path.
        if (!ensure_path_beneath_root(canonical, root.path, kLabel)) return fail(status_response(403));
        auto remainder = strip_root_prefix(canonical, root.path);
        if (!remainder || is_hidden_or_backup_path(*remainder)) return fail(status_response(403));
        return canonical;
    }

    ServeResponse file_answer(const std::string& canonical) const {
        // The variant is picked before the open, so size, tag and range offsets all describe the
        // bytes actually sent, not those of the uncompressed file.
        std::string selected =
            select_precompressed_variant(canonical, find_request_header(request.headers, "Accept-Encoding"));
        auto file = open_regular_file(root, selected);
        // ENOENT is still possible after realpath succeeded, if the file was removed in between.
        if (!file) return file.error() == ENOENT ? not_found_response() : io_error_response(file.error());
        std::string etag = weak_etag(file->size, file->mtime_seconds);
        ServeResponse response;
        // Tested before Range, so a matching tag gives 304 even when a range was also asked for.
        if (auto tags = find_request_header(request.headers, "If-None-Match"); tags && etag_matches(*tags, etag)) {
            response.status = 304;
            file_response_headers(response.headers, selected, etag, options, request.secure);
            response.length = 0;
            return response;
        }
        uint64_t size = file->size;
        if (auto range_value = find_request_header(request.headers, "Range")) {
            auto range = parse_byte_range(*range_value, size);
            if (!range) return range_refusal(size);
            // Both ends are inclusive, hence the + 1: first 100 and last 199 give 100 bytes,
            // announced for a 1000-byte file as "bytes 100-199/1000".
            uint64_t count = range->last - range->first + 1;
            response.status = 206;
            file_response_headers(response.headers, selected, etag, options, request.secure);
            push_header(response.headers, "Content-Range",
                        "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/" +
                            std::to_string(size));
            response.length = count;
            response.body = FileSlice{std::move(file->file), range->first, count};
            return response;
        }
        file_response_headers(response.headers, selected, etag, options, request.secure);
        response.length = size;
        response.body = FileSlice{std::move(file->file), 0, size};
        return response;
    }

    ServeResponse range_refusal(uint64_t size) const {
        ServeResponse response;
        response.status = 416;
        push_header(response.headers, "Content-Range", "bytes */" + std::to_string(size));
        push_header(response.headers, "Content-Type", "text/plain; charset=utf-8");
        push_header(response.headers, "Cache-Control", "no-store");
        push_security_headers(response.headers, options.hardened, request.secure);
        std::string_view text = reason_text(416);
        response.body = std::string(text);
        response.length = text.size();
        return response;
    }

    // The order fixes which status wins when several apply: a POST with an overlong request line
    // gets 414, not 405. The limit and method checks come first and need no file system access.
    ServeResponse answer() const {
        if (auto refusal = limit_refusal()) return std::move(*refusal);
        if (auto refusal = method_refusal()) return std::move(*refusal);
        auto candidate = confined_candidate();
        if (!candidate) return std::move(candidate.error());
        auto canonical = canonical_target(*candidate);
        if (!canonical) return std::move(canonical.error());
        return file_answer(*canonical);
    }
};

}  // namespace

ServeResponse answer_static_request(const StaticRequest& request, const ServeRoot& root, const ServeOptions& options) {
    ServeResponse response = Handler{request, root, options}.answer();
    // Applied last, so HEAD goes through the same checks and gets the same headers as GET.
    apply_head_semantics(response, request.method == "HEAD");
    return response;
}

}  // namespace zorv
