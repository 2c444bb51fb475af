// The worker thread's body for one admitted request of the serve command.
#include <chrono>

#include "http_server/serve_http/access_log.hpp"
#include "http_server/serve_http/static_request.hpp"

namespace zorv {

namespace {

// Runs one request on its worker thread: gathers the facts, computes the answer, sends it, and
// optionally logs it with wall-clock time and a steady-clock duration. The active counter in the
// shared state is lowered at the end, after sending and logging.
uint64_t unix_seconds_now() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds > 0 ? static_cast<uint64_t>(seconds) : 0;
}

}  // namespace

void handle_static_request(HttpServerRequestPtr request, const std::shared_ptr<ServeState>& state) {
    auto start = std::chrono::steady_clock::now();
    StaticRequest facts{http_request_method(*request),  http_request_target(*request),
                        http_request_version(*request), http_request_headers(*request),
                        http_request_declared_length(*request), http_request_is_tls(*request)};
    ServeResponse response = answer_static_request(facts, state->root, state->options);
    // Status and length are copied out now because the response is moved into finish_response
    // before the log line is written.
    uint16_t status = response.status;
    // This is the declared length, not a count of bytes that reached the client.
    uint64_t bytes = response.length.value_or(0);
    if (state->options.access_log) {
        // The facts view the request, which the send consumes.
        AccessLogEntry entry{0, facts.secure, std::string(facts.method), std::string(facts.target), status, bytes, 0};
        finish_response(std::move(request), std::move(response));
        // Taken after finish_response returns, so the duration covers that call too.
        auto elapsed = std::chrono::steady_clock::now() - start;
        entry.unix_seconds = unix_seconds_now();
        entry.elapsed_ms = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
        write_access_log_line(entry);
    } else {
        finish_response(std::move(request), std::move(response));
    }
    state->active.fetch_sub(1);
}

}  // namespace zorv
