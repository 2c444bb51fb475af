#pragma once
// Streaming responses: the body of an open response read later, in chunks,
// by exactly one consumer, with an event for the headers, each chunk and
// the end of the transfer.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_client/http_request_utils.hpp"
#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

// Each read moves at most this much, so no chunk event is larger.
inline constexpr size_t kHttpStreamChunkBytes = 16384;
// Events that may wait before the reader waits for its consumer.
inline constexpr size_t kHttpStreamEventCapacity = 16;

// The bounded queue between the reader and the consumer. A send waits while
// it is full; once the receiving side is gone, events are dropped.
class HttpStreamEvents {
public:
    void send(Value event);
    // A waiting event, without waiting for one.
    std::optional<Value> try_receive();
    // A waiting event, waiting for one unless every sender is gone.
    std::optional<Value> receive();
    void close_receiving();
    void close_sending();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Value> waiting_;
    bool receiver_gone_ = false;
    bool sender_gone_ = false;
};

// The receiving end; dropping it lets a waiting sender go on.
class HttpStreamReceiver {
public:
    explicit HttpStreamReceiver(std::shared_ptr<HttpStreamEvents> events) : events_(std::move(events)) {}
    HttpStreamReceiver(HttpStreamReceiver&&) = default;
    ~HttpStreamReceiver();
    std::optional<Value> try_receive() { return events_->try_receive(); }
    std::optional<Value> receive() { return events_->receive(); }

private:
    std::shared_ptr<HttpStreamEvents> events_;
};

// The body side of a stream: whatever produces it also sends the stream's
// events and watches its cancel flag.
class HttpStreamBody {
public:
    virtual ~HttpStreamBody() = default;
    // Appends up to `len` body bytes to `out`: the count (0 at the end or
    // after a cancel), or the read error's text.
    virtual Result<size_t, std::string> read(std::vector<uint8_t>& out, size_t len) = 0;
};

// Reads the body of an open response under the cap, sending an event per
// step; exactly one terminal event is sent, by dropping it at the latest.
class IncrementalResponseReader final : public HttpStreamBody {
public:
    IncrementalResponseReader(HttpOpenResponse response, std::shared_ptr<HttpStreamEvents> events,
                              std::shared_ptr<std::atomic<bool>> cancel, uint64_t max_response_bytes);
    IncrementalResponseReader(const IncrementalResponseReader&) = delete;
    IncrementalResponseReader& operator=(const IncrementalResponseReader&) = delete;
    ~IncrementalResponseReader() override;

    Result<size_t, std::string> read(std::vector<uint8_t>& out, size_t len) override;

private:
    Result<size_t, std::string> probe_past_cap();
    void finish(std::string_view type, std::string_view reason);

    HttpOpenResponse response_;
    std::shared_ptr<HttpStreamEvents> events_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    uint64_t max_response_bytes_;
    uint64_t total_bytes_ = 0;
    uint64_t chunks_ = 0;
    bool finished_ = false;
};

// What the consumer takes as a whole. The receiver is declared last so it
// goes first: the reader's late "cancelled" event then never waits on a
// consumer that is itself dropping the stream.
struct HttpStreamState {
    std::optional<uint64_t> content_length;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::unique_ptr<HttpStreamBody> reader;
    HttpStreamReceiver events;
};

struct HttpStreamShared {
    std::mutex mutex;
    std::unique_ptr<HttpStreamState> state;  // null once taken
};

// The payload of an HttpStreamingResponse made here. A copy shares the
// stream, so the body is taken once whatever copy takes it; a copy made
// as the base kind alone has no stream and reads as unavailable.
struct HttpStreamingPayload final : HttpStreamingResponseObject {
    std::shared_ptr<HttpStreamShared> stream;
    // Null, or the function a forwarding server hands the stream events to.
    Value forwarding_callback;
};

// The stream part of a streaming response, when it has one.
const HttpStreamingPayload* http_streaming_payload(const Value& response);
// A copy of a streaming response with other headers, sharing its stream.
Value streaming_response_with_headers(const Value& response,
                                      std::vector<std::pair<std::string, std::string>> headers);

// An event dictionary's entries with `type` and `observed_at_ms`.
DictMap new_stream_event(std::string_view type);

// Header pairs whose value is visible ASCII or tab; a repeated name keeps
// its last such value, in the place it first had.
std::vector<std::pair<std::string, std::string>> kept_http_headers(const HttpHeaderList& headers);

// Wraps an open response as an HttpStreamingResponse, its "headers" event
// already waiting; a declared length over the cap refuses it unread.
Result<Value, std::string> open_streaming_response(HttpOpenResponse response, uint64_t max_response_bytes,
                                                   Value forwarding_callback);

// Takes the stream of a streaming response for its one consumer, or says
// why it cannot be taken.
Result<std::unique_ptr<HttpStreamState>, std::string> take_http_stream(const HttpStreamingPayload& response);

}  // namespace zorv
