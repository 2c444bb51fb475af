// An upload sends the open file as the body, so only the response is ever
// held in memory.
#include "interpreter/native_functions/http/upload.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "net/network_policy.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

constexpr std::string_view kOp = "HTTP file upload";

std::string upload_failed(std::string_view detail) { return std::string(kOp) + " failed" + std::string(detail); }

// Closes the input in every outcome.
class InputFile {
public:
    // Takes ownership of a descriptor that is already open; upload_on_worker tests for a failed
    // open before building one.
    explicit InputFile(int fd) : fd_(fd) {}
    // A copy would close the same descriptor twice, and the second close could hit an unrelated
    // file that had been given the number since.
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() { ::close(fd_); }
    // Lends the descriptor without giving up ownership, so it must not be used after this object
    // is gone.
    int fd() const { return fd_; }

private:
    int fd_;
};

bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    // Setting bit 0x20 folds capitals onto small letters: 'A' (0x41) becomes 'a' (0x61). Bytes
    // from 0x80 up stay above 'z' and are refused.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Two different messages: an empty method or one like "PO ST" is not a token at all, while "GET"
// is a token but not allowed. The comparison is case-sensitive, so "put" is refused too.
Status<std::string> check_method(std::string_view method) {
    bool token = !method.empty();
    for (unsigned char c : method) token = token && is_token_char(c);
    if (!token) return fail(upload_failed(": invalid HTTP method: invalid HTTP method"));
    if (method != "POST" && method != "PUT") return fail(upload_failed(": method must be POST or PUT"));
    return Unit{};
}

// The whole body, never more than limit + 1 bytes of it.
Result<std::string, std::string> read_response_body(HttpOpenResponse& response, uint64_t limit) {
    std::vector<uint8_t> body;
    for (;;) {
        // Asking for one byte past the limit is what reveals an oversized body. With a limit of
        // 100 the first read asks for 101 bytes, and after 60 have arrived the next asks for 41.
        // Each pass starts with the size at or below the limit, so `room` is at least 1 and a
        // count of 0 means the end of the body.
        size_t room = static_cast<size_t>(limit + 1 - body.size());
        auto count = response.read_some(body, room < 65536 ? room : 65536);
        if (!count) return fail(upload_failed(" while reading response: " + count.error()));
        if (body.size() > limit) {
            return fail(upload_failed(": response exceeds max_response_bytes " + std::to_string(limit)));
        }
        if (*count == 0) break;
    }
    return lossy_utf8_text(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

Result<HttpUploadReceipt, std::string> upload_on_worker(const HttpUploadJob& job) {
    // O_CLOEXEC keeps the descriptor from being inherited by a program the process may execute.
    int fd = ::open(job.input_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(upload_failed(" to open input file: " + std::system_category().message(errno)));
    InputFile input(fd);
    struct stat info {};
    // Asks the open descriptor, not the path, so the size belongs to the file that is sent even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        return fail(upload_failed(" to inspect input file: " + std::system_category().message(errno)));
    }
    // A directory opens read-only but has no bytes to send.
    if (S_ISDIR(info.st_mode)) {
        // fstat succeeded, so errno holds nothing useful and EISDIR is named directly.
        return fail(upload_failed(" to inspect input file: " + std::system_category().message(EISDIR)));
    }
    const HttpRequestOptions& options = job.options;
    auto client = build_policy_http_client_for_url(job.url, options.timeout, options.explicit_deny_private,
                                                   options.pin_dns, options.follow_redirects, kOp);
    if (!client) return fail(std::move(client).error());
    HttpRequest request;
    request.method = job.method;
    request.url = job.url;
    // The request is given the bare descriptor while `input` keeps ownership, so `input` has to
    // stay in scope until the exchange is over.
    request.body_file = fd;
    request.body_file_length = static_cast<uint64_t>(info.st_size);
    if (auto applied = apply_request_headers(request, job.headers, kOp); !applied) return fail(applied.error());
    auto response = send_http_request(*client, std::move(request));
    if (!response) return fail(std::string(kOp) + " request failed: " + response.error());
    auto body = read_response_body(*response, job.max_response_bytes);
    if (!body) return fail(std::move(body).error());
    // uploaded_bytes is the size fstat reported, the same number announced as the body length.
    return HttpUploadReceipt{response->status(), static_cast<uint64_t>(info.st_size), std::move(body).value()};
}

}  // namespace

Result<HttpUploadReceipt, std::string> http_upload_file_worker(HttpUploadJob job) {
    if (job.max_response_bytes > kMaxNetworkBodyBytes) {
        return fail(upload_failed(": max_response_bytes must be between 1 and " + std::to_string(kMaxNetworkBodyBytes)));
    }
    if (auto allowed = check_http_url_destination(job.url, kOp); !allowed) return fail(allowed.error());
    if (auto method = check_method(job.method); !method) return fail(method.error());
    // The lambda refers to this function's own `job`, so the job has to outlive the work done on
    // the thread.
    return run_http_worker_thread<HttpUploadReceipt>(kOp, [&job] { return upload_on_worker(job); });
}

}  // namespace zorv
