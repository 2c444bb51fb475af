// run_lsp_server and the message loop.
#include "source_tools/lsp_server/lsp_server_loop.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "source_tools/lsp_server/document_sync.hpp"
#include "source_tools/lsp_server/lsp_dispatch.hpp"
#include "source_tools/lsp_server/lsp_server_state.hpp"

namespace zorv {

namespace {

// Received and sent messages share one counter starting at 0, and no time is logged, so the
// numbers show the order across both directions. A message that cannot be written as JSON still
// gets a line and a number.
void log_line(LspServerState& state, const LspServerIo& io, std::string_view direction, const LspJson& message) {
    auto json = serialize_lsp_json(message);
    std::string line = "lsp-log[" + std::to_string(state.log_sequence) + "] " + std::string(direction) + " " +
                       (json ? json.value() : std::string(R"({"error":"serialization"})")) + "\n";
    io.log(line);
    ++state.log_sequence;
}

LspJson error_response(const LspJson& id, int code, std::string message) {
    return LspJson{{"error", {{"code", code}, {"message", std::move(message)}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

// Serves as the key both when a cancellation is recorded and when a request is checked. The JSON
// text keeps the number 1 apart from the string "1", which retains its quotes.
std::string compact_id(const LspJson& id) {
    auto text = serialize_lsp_json(id);
    return text ? text.value() : std::string();
}

LspJson answer_request(LspServerState& state, const LspServerIo& io, const std::string& method, const LspJson& id,
                       const LspJson* params) {
    // Checked once, before the work starts. As messages are handled one after another, an id is
    // found here only if its cancellation was read before the request.
    if (state.cancelled_request_ids.take(compact_id(id))) return error_response(id, -32800, "Request cancelled");
    uint64_t started = io.clock();
    LspJson response = handle_lsp_request(state, method, id, params);
    // Whole milliseconds, rounded down: with a limit of 5000, 5000.9 ms still passes and 5001 ms
    // does not.
    uint64_t elapsed_ms = (io.clock() - started) / 1000000;
    // The limit is tested after the request has run to its end. It does not interrupt the work; it
    // replaces the finished response with an error, while changes made to the state remain.
    if (elapsed_ms > state.request_timeout_ms) {
        return error_response(id, -32001,
                              "Request timed out after " + std::to_string(state.request_timeout_ms) + "ms");
    }
    return response;
}

std::vector<LspJson> handle_notification(LspServerState& state, const std::string& method, const LspJson* params) {
    // Only sets a flag; the loop stops after it has written the outgoing messages.
    if (method == "exit") {
        state.exit_requested = true;
    } else if (method == "$/cancelRequest") {
        // lsp_member accepts null params, so this branch can stand before the null test that
        // guards the document notifications.
        if (const LspJson* id = lsp_member(params, "id")) state.cancelled_request_ids.insert(compact_id(*id));
    } else if (params != nullptr) {
        if (method == "textDocument/didOpen") return handle_did_open(state, *params);
        if (method == "textDocument/didChange") return handle_did_change(state, *params);
        if (method == "textDocument/didClose") return handle_did_close(state, *params);
    }
    // Unknown methods, and document notifications without params, are dropped silently, since a
    // notification has no id to answer.
    return {};
}

// The messages one received value gives; anything that is no request or
// notification gives none.
std::vector<LspJson> handle_message(LspServerState& state, const LspServerIo& io, const LspJson& message) {
    const LspJson* method = lsp_member(&message, "method");
    // A client's response to the server has no "method" and ends here.
    if (method == nullptr || !method->is_string()) return {};
    const std::string& name = method->get_ref<const std::string&>();
    const LspJson* params = lsp_member(&message, "params");
    // The presence of "id" makes a request, not its value: even an id of null gets an answer.
    if (const LspJson* id = lsp_member(&message, "id")) return {answer_request(state, io, name, *id, params)};
    return handle_notification(state, name, params);
}

Result<size_t, std::string> read_stdin(char* buffer, size_t size) {
    while (true) {
        // May give fewer bytes than asked for, and 0 at the end of input; callers must handle
        // both. A read interrupted by a signal is repeated.
        ssize_t got = ::read(STDIN_FILENO, buffer, size);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) return fail(std::string(std::strerror(errno)));
    }
}

Status<std::string> write_stdout(std::string_view bytes) {
    while (!bytes.empty()) {
        // One write may take only part of the bytes, so the loop continues with the rest until
        // nothing is left.
        ssize_t wrote = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        // errno means something only after a negative result, so a write of 0 bytes gets a fixed
        // text.
        if (wrote <= 0) return fail(std::string(wrote < 0 ? std::strerror(errno) : "failed to write whole buffer"));
        bytes.remove_prefix(static_cast<size_t>(wrote));
    }
    return Unit{};
}

void write_stderr(std::string_view text) {
    while (!text.empty()) {
        ssize_t wrote = ::write(STDERR_FILENO, text.data(), text.size());
        if (wrote < 0 && errno == EINTR) continue;
        // A failed log write just ends the call; no error reaches the loop.
        if (wrote <= 0) return;
        text.remove_prefix(static_cast<size_t>(wrote));
    }
}

uint64_t monotonic_ns() {
    // A steady clock does not jump when the system time is set. Its start is arbitrary, so only
    // differences between two readings have a meaning.
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

int run_lsp_loop(LspServerIo io, uint64_t request_timeout_ms, bool deterministic_logs) {
    LspServerState state;
    // A time-out of 0 is raised to 1 ms.
    state.request_timeout_ms = request_timeout_ms == 0 ? 1 : request_timeout_ms;
    state.deterministic_logs = deterministic_logs;
    // Lives as long as the loop, because its buffer may already hold the start of the next
    // message.
    LspMessageReader reader(io.input);
    // Reads the flag when called, so it reflects a shutdown handled at any time before the loop
    // ends.
    auto status = [&] { return state.shutdown_requested ? 0 : 1; };
    while (true) {
        LspReadOutcome outcome = reader.read_message();
        if (std::holds_alternative<LspEndOfInput>(outcome)) return status();
        if (auto* failure = std::get_if<LspReadFailure>(&outcome)) {
            io.log("LSP transport read error: " + failure->error + "\n");
            // After a transport or framing failure there is no reliable start of a next message,
            // so the loop ends with 1 even after a shutdown.
            return 1;
        }
        if (auto* bad = std::get_if<LspBadJson>(&outcome)) {
            io.log("Invalid LSP JSON payload: " + bad->error + "\n");
            // The whole body was already consumed, so the next read starts at the next header and
            // the server can go on without an answer.
            continue;
        }
        const LspJson& message = std::get<LspJson>(outcome);
        // Logged before handling, so a received message always has a lower number than its
        // answers.
        if (state.deterministic_logs) log_line(state, io, "recv", message);
        std::vector<LspJson> outgoing = handle_message(state, io, message);
        if (state.deterministic_logs) {
            // The whole batch is logged before its first message is written, so a "send" line does
            // not prove delivery.
            for (const LspJson& out : outgoing) log_line(state, io, "send", out);
        }
        for (const LspJson& out : outgoing) {
            if (auto wrote = write_lsp_message(io.output, out); !wrote) {
                io.log("LSP transport write error: " + wrote.error() + "\n");
                return 1;
            }
        }
        // Tested last, so messages produced in this round go out before the loop ends.
        if (state.exit_requested) return status();
    }
}

int run_lsp_server(uint64_t request_timeout_ms, bool deterministic_logs) {
    LspServerIo io{read_stdin, write_stdout, write_stderr, monotonic_ns};
    return run_lsp_loop(std::move(io), request_timeout_ms, deterministic_logs);
}

}  // namespace zorv
