// Streaming route answers; see the header for the contract.
#include "http_server/streaming_response.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "support/ascii_case.hpp"
#include "interpreter/native_functions/http/stream.hpp"
#include "interpreter/value_ops.hpp"
#include "support/value_sharing.hpp"

namespace zorv {
namespace {

// The hop's own headers, and the framing the library does itself.
bool is_hop_by_hop(std::string_view name) {
    static constexpr std::array<std::string_view, 9> kNames = {
        "connection", "keep-alive", "proxy-authenticate", "proxy-authorization", "te",
        "trailer",    "transfer-encoding", "upgrade", "content-length"};
    for (std::string_view hop : kNames) {
        if (ascii_equals_ignore_case(name, hop)) return true;
    }
    return false;
}

HttpServerHeaderList end_to_end_headers(const std::vector<std::pair<std::string, std::string>>& headers) {
    HttpServerHeaderList kept;
    for (const auto& [name, value] : headers) {
        if (!is_hop_by_hop(name)) kept.emplace_back(name, value);
    }
    return kept;
}

// The stream's body as the library pulls it.
HttpServerBodyReader library_body_reader(HttpStreamBody& body) {
    return [&body](std::span<uint8_t> buffer) -> Result<size_t, int> {
        std::vector<uint8_t> piece;
        auto read = body.read(piece, buffer.size());
        if (!read) return fail(EIO);
        size_t count = std::min(piece.size(), buffer.size());
        if (count > 0) std::memcpy(buffer.data(), piece.data(), count);
        return count;
    };
}

bool is_terminal_event(const Value& event) {
    const Value* type = is_dict_kind(event.tag()) ? dict_get(event, "type") : nullptr;
    if (!type || !type->is(ValueTag::Str)) return false;
    const std::string& text = type->text();
    return text == "error" || text == "cancelled" || text == "complete";
}

// Hands every event to the callback until the producer ends; a callback
// that fails or says false asks the producer to stop, and still sees the
// events that follow.
void run_stream_events(HttpStreamState& source, const Value& callback, const HttpRouteRuntime& runtime) {
    while (auto event = source.events.receive()) {
        bool terminal = is_terminal_event(*event);
        if (!callback.is(ValueTag::Null)) {
            auto answer = runtime.call(callback, std::move(*event));
            if (!answer || (answer->is(ValueTag::Bool) && !answer->as_bool())) source.cancel->store(true);
        }
        if (terminal) break;
    }
}

}  // namespace

void write_streaming_route_response(HttpServerRequestPtr request, const Value& streaming_response,
                                    const HttpRouteRuntime& runtime) {
    const HttpStreamingPayload* payload = http_streaming_payload(streaming_response);
    auto taken = payload ? take_http_stream(*payload) : fail(std::string("no stream"));
    if (!taken) {
        (void)http_respond(std::move(request),
                           http_fixed_response(500, "Internal Server Error: streaming response already consumed"));
        return;
    }
    std::unique_ptr<HttpStreamState> source = std::move(*taken);
    const uint16_t status = payload->status;
    HttpServerHeaderList headers = end_to_end_headers(payload->headers);
    Value callback = payload->forwarding_callback;

    // The body is sent from its own thread so this one can take the events
    // the producer sends while the library pulls the body.
    std::unique_ptr<HttpStreamBody> body = std::move(source->reader);
    auto send = [&, request = std::move(request)]() mutable {
        auto sent = http_respond_streamed(std::move(request), status, headers, source->content_length,
                                          library_body_reader(*body));
        // With a known length the library stops at the last byte; one more
        // pull lets the producer see its end and say "complete".
        if (sent && source->content_length) {
            std::vector<uint8_t> rest;
            (void)body->read(rest, 1);
        }
        // A producer the library stopped reading (a client gone, a HEAD
        // request) ends here, with its terminal event and the channel's end.
        body.reset();
    };
    std::thread writer;
    share_values();
    try {
        writer = std::thread(std::ref(send));
    } catch (const std::system_error&) {
        // Without a second thread nobody takes the events: let them drop.
        { HttpStreamReceiver dropped = std::move(source->events); }
        send();
        return;
    }
    run_stream_events(*source, callback, runtime);
    writer.join();
}

}  // namespace zorv
