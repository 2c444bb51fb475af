// Streaming responses: the event queue, the capped body reader and the
// hand-over of the stream to its one consumer.
#include "interpreter/native_functions/http/stream.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

namespace zorv {

// ---- the event queue ---------------------------------------------------------------------

void HttpStreamEvents::send(Value event) {
    // Blocks while 16 events wait and the receiver is alive, so the 17th send waits for a receive
    // or for close_receiving. This is what holds a fast reader back to the pace of its consumer.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return receiver_gone_ || waiting_.size() < kHttpStreamEventCapacity; });
    // The wait also ends when the receiver leaves, even with room in the queue, so this is tested
    // before anything is stored.
    if (receiver_gone_) return;
    waiting_.push_back(std::move(event));
    // Senders waiting for room and receivers waiting for events share one condition variable;
    // waking just one thread could wake the wrong side.
    changed_.notify_all();
}

// An empty result means only that nothing waits right now. It does not tell whether more events
// will come; receive() does.
std::optional<Value> HttpStreamEvents::try_receive() {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return std::nullopt;
    Value event = std::move(waiting_.front());
    waiting_.pop_front();
    changed_.notify_all();
    return event;
}

// Events queued before close_sending are still handed out. An empty result therefore means the
// sender is gone and the queue is drained.
std::optional<Value> HttpStreamEvents::receive() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return sender_gone_ || !waiting_.empty(); });
    if (waiting_.empty()) return std::nullopt;
    Value event = std::move(waiting_.front());
    waiting_.pop_front();
    changed_.notify_all();
    return event;
}

// Lets a sender blocked on a full queue go on; its event and later ones are then dropped.
void HttpStreamEvents::close_receiving() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    waiting_.clear();
    changed_.notify_all();
}

void HttpStreamEvents::close_sending() {
    std::lock_guard lock(mutex_);
    sender_gone_ = true;
    changed_.notify_all();
}

HttpStreamReceiver::~HttpStreamReceiver() {
    // A moved-from receiver holds a null pointer and must not close the queue its successor is
    // still using.
    if (events_) events_->close_receiving();
}

// ---- events ------------------------------------------------------------------------------

namespace {

// Clamped so that a clock set before 1970 gives 0. The system clock can be adjusted, so later
// events may carry smaller times.
int64_t wall_clock_ms() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return std::max<int64_t>(ms, 0);
}

// Counts beyond the signed 64-bit maximum stay at that maximum instead of turning negative in the
// cast.
Value int_value(uint64_t n) {
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return Value::from_int(static_cast<int64_t>(std::min(n, kMax)));
}

}  // namespace

DictMap new_stream_event(std::string_view type) {
    DictMap event;
    dict_insert(event, "type", value_string_from_str(type));
    dict_insert(event, "observed_at_ms", Value::from_int(wall_clock_ms()));
    return event;
}

// Names are compared exactly. X: a, Y: b, X: c gives X: c, Y: b; had the second X been
// unprintable, X would keep a.
std::vector<std::pair<std::string, std::string>> kept_http_headers(const HttpHeaderList& headers) {
    std::vector<std::pair<std::string, std::string>> kept;
    for (const auto& [name, value] : headers) {
        if (!is_visible_header_value(value)) continue;
        auto same = std::find_if(kept.begin(), kept.end(), [&](const auto& pair) { return pair.first == name; });
        if (same != kept.end()) {
            same->second = value;
        } else {
            kept.emplace_back(name, value);
        }
    }
    return kept;
}

// ---- the reader --------------------------------------------------------------------------

IncrementalResponseReader::IncrementalResponseReader(HttpOpenResponse response,
                                                     std::shared_ptr<HttpStreamEvents> events,
                                                     std::shared_ptr<std::atomic<bool>> cancel,
                                                     uint64_t max_response_bytes)
    : response_(std::move(response)),
      events_(std::move(events)),
      cancel_(std::move(cancel)),
      max_response_bytes_(max_response_bytes) {}

// The terminal event goes out before the sending side closes; the other way round, a waiting
// receive() could report the end before that event was queued. After a normal end finish() does
// nothing, so the reason chosen here applies only to a stream dropped early.
IncrementalResponseReader::~IncrementalResponseReader() {
    finish("cancelled", cancel_->load() ? "callback_cancelled" : "downstream_disconnected");
    events_->close_sending();
}

// The first terminal event wins and later calls return at once. An empty `reason` leaves the key
// out, as for "complete".
void IncrementalResponseReader::finish(std::string_view type, std::string_view reason) {
    if (finished_) return;
    finished_ = true;
    DictMap event = new_stream_event(type);
    dict_insert(event, "total_bytes", int_value(total_bytes_));
    dict_insert(event, "chunks", int_value(chunks_));
    if (!reason.empty()) dict_insert(event, "reason", value_string_from_str(reason));
    events_->send(Value::new_dict(std::move(event)));
}

// At the cap one more byte tells a body that ended from one that is too long.
Result<size_t, std::string> IncrementalResponseReader::probe_past_cap() {
    // A separate buffer keeps the extra byte out of the caller's data, and total_bytes_ is not
    // raised for it either.
    std::vector<uint8_t> probe;
    auto read = response_.read_some(probe, 1);
    if (!read) {
        finish("error", "upstream_read_error");
        return fail(std::move(read).error());
    }
    // With a cap of 10, a body of 10 bytes ends here as complete, while one of 11 yields a byte
    // and falls through to the error.
    if (*read == 0) {
        finish("complete", "");
        return size_t{0};
    }
    finish("error", "max_response_bytes_exceeded");
    return fail(std::string("incremental HTTP response exceeded max_response_bytes"));
}

Result<size_t, std::string> IncrementalResponseReader::read(std::vector<uint8_t>& out, size_t len) {
    // The flag is looked at once per call, before reading, so a cancel set during read_some takes
    // effect at the next call.
    if (cancel_->load()) {
        finish("cancelled", "callback_cancelled");
        return size_t{0};
    }
    // Cannot wrap below zero as long as each read adds no more than the `n` it asked for, since
    // `n` never exceeds what remains.
    uint64_t remaining = max_response_bytes_ - total_bytes_;
    if (remaining == 0) return probe_past_cap();
    // With a cap of 20000 and a large `len`, full reads ask for 16384 bytes, then 3616, and the
    // next call probes past the cap.
    size_t n = static_cast<size_t>(std::min<uint64_t>({len, remaining, kHttpStreamChunkBytes}));
    // A caller asking for 0 bytes must not reach read_some, whose count of 0 would be taken for
    // the end of the body.
    if (n == 0) return size_t{0};
    // `out` may already hold earlier bytes; the chunk event copies only those from `start` on.
    size_t start = out.size();
    auto read = response_.read_some(out, n);
    if (!read) {
        finish("error", "upstream_read_error");
        return fail(std::move(read).error());
    }
    if (*read == 0) {
        finish("complete", "");
        return size_t{0};
    }
    total_bytes_ += *read;
    chunks_ += 1;
    DictMap event = new_stream_event("chunk");
    // Counted up just before, so the first chunk has index 1.
    dict_insert(event, "chunk_index", int_value(chunks_));
    dict_insert(event, "total_bytes", int_value(total_bytes_));
    dict_insert(event, "bytes", value_bytes(std::vector<uint8_t>(out.begin() + start, out.end())));
    // May block on a full queue, so a consumer that reads on one thread has to drain events
    // between reads.
    events_->send(Value::new_dict(std::move(event)));
    return *read;
}

// ---- the streaming response --------------------------------------------------------------

namespace {

Value headers_dict(const std::vector<std::pair<std::string, std::string>>& headers) {
    DictMap map;
    for (const auto& [name, value] : headers) dict_insert(map, name, value_string_from_str(value));
    return Value::new_dict(std::move(map));
}

}  // namespace

Result<Value, std::string> open_streaming_response(HttpOpenResponse response, uint64_t max_response_bytes,
                                                   Value forwarding_callback) {
    std::optional<uint64_t> declared = response.declared_length();
    // A length equal to the cap is allowed. Without a declared length the cap is enforced only
    // while the body is read.
    if (declared && *declared > max_response_bytes) {
        return fail("HTTP request failed: response body exceeds maximum network body size (" +
                    std::to_string(*declared) + " bytes > " + std::to_string(max_response_bytes) + " bytes)");
    }
    auto payload = Ref<HttpStreamingPayload>::make();
    payload->status = response.status();
    payload->headers = kept_http_headers(response.headers());
    payload->forwarding_callback = std::move(forwarding_callback);

    auto events = std::make_shared<HttpStreamEvents>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    DictMap headers_event = new_stream_event("headers");
    dict_insert(headers_event, "status", Value::from_int(payload->status));
    dict_insert(headers_event, "headers", headers_dict(payload->headers));
    dict_insert(headers_event, "content_length", declared ? int_value(*declared) : Value::null());
    // The queue is new and empty, so this cannot block, and sending before the reader exists makes
    // "headers" the first event.
    events->send(Value::new_dict(std::move(headers_event)));

    // Status, headers and declared length had to be taken from `response` before this move. The
    // reader gets copies of both shared pointers, so it works on the same queue and cancel flag as
    // the state below.
    auto reader = std::make_unique<IncrementalResponseReader>(std::move(response), events, cancel, max_response_bytes);
    payload->stream = std::make_shared<HttpStreamShared>();
    payload->stream->state.reset(new HttpStreamState{declared, std::move(cancel), std::move(reader),
                                                     HttpStreamReceiver(std::move(events))});
    return Value::from_object(ValueTag::HttpStreamingResponse, std::move(payload));
}

const HttpStreamingPayload* http_streaming_payload(const Value& response) {
    if (!response.is(ValueTag::HttpStreamingResponse)) return nullptr;
    // Null for a payload of the base kind, which carries no stream, so callers must test the
    // result even for the right tag.
    return dynamic_cast<const HttpStreamingPayload*>(&response.payload<HttpStreamingResponseObject>());
}

Value streaming_response_with_headers(const Value& response,
                                      std::vector<std::pair<std::string, std::string>> headers) {
    auto copy = Ref<HttpStreamingPayload>::make();
    // Read without a tag check, so the caller must pass a streaming response.
    const auto& base = response.payload<HttpStreamingResponseObject>();
    copy->status = base.status;
    copy->headers = std::move(headers);
    // For a payload of the base kind the copy's stream stays null, and take_http_stream then
    // reports it as unavailable.
    if (const HttpStreamingPayload* streaming = http_streaming_payload(response)) {
        copy->stream = streaming->stream;
        copy->forwarding_callback = streaming->forwarding_callback;
    }
    return Value::from_object(ValueTag::HttpStreamingResponse, std::move(copy));
}

Result<std::unique_ptr<HttpStreamState>, std::string> take_http_stream(const HttpStreamingPayload& response) {
    if (!response.stream) return fail(std::string("HTTP response stream unavailable"));
    std::lock_guard lock(response.stream->mutex);
    if (!response.stream->state) return fail(std::string("HTTP response stream already consumed"));
    // Moving the pointer out leaves null behind while the lock is held, so of two consumers racing
    // for the stream one gets it and the other is told it was consumed.
    return std::move(response.stream->state);
}

}  // namespace zorv
