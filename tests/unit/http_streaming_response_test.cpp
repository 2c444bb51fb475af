// The streaming route writer against a real loopback connection, with a
// source fed by the test: which headers go out, how the body is framed,
// what the callback sees and when it cancels, and the one-use rule.
#include "http_server/streaming_response.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "interpreter/native_functions/http/stream.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {
namespace {

using namespace std::chrono_literals;

// Hands out its pieces, sending a "chunk" event for each and "complete" at
// the end. With `hold_for_cancel` it waits before its second piece until
// the cancel flag is set and then ends "cancelled".
class TestBody final : public HttpStreamBody {
public:
    // The events and the cancel flag are shared with the stream state that owns this body, which
    // is how the reader of the response can stop it.
    TestBody(std::vector<std::string> pieces, std::shared_ptr<HttpStreamEvents> events,
             std::shared_ptr<std::atomic<bool>> cancel, bool hold_for_cancel)
        : pieces_(std::move(pieces)), events_(std::move(events)), cancel_(std::move(cancel)), hold_(hold_for_cancel) {}
    // The end event must go out before the sending side closes. If read() already reported an end,
    // finish() does nothing here; otherwise an abandoned body counts as cancelled.
    ~TestBody() override {
        finish("cancelled");
        events_->close_sending();
    }
    // Returns the number of bytes appended to `out`, with zero meaning the end. A piece is handed
    // out whole and never split, so each must fit in `len`.
    Result<size_t, std::string> read(std::vector<uint8_t>& out, size_t len) override {
        // next_ is 1 once the first piece is out. The wait is bounded at 500 * 10 ms, about five
        // seconds, so a cancel that never comes fails the test's expectations instead of hanging
        // it.
        if (hold_ && next_ == 1) {
            for (int i = 0; i < 500 && !cancel_->load(); ++i) std::this_thread::sleep_for(10ms);
        }
        // Checked before the end of the pieces, so a cancel wins even when nothing is left to
        // send.
        if (cancel_->load()) {
            finish("cancelled");
            return size_t{0};
        }
        if (next_ == pieces_.size()) {
            finish("complete");
            return size_t{0};
        }
        const std::string& piece = pieces_[next_++];
        EXPECT_LE(piece.size(), len);
        out.insert(out.end(), piece.begin(), piece.end());
        events_->send(event("chunk"));
        return piece.size();
    }

private:
    static Value event(std::string_view type) { return Value::new_dict(new_stream_event(type)); }
    // Keeps the end event single: the first call decides the type, and the later one from the
    // destructor is ignored.
    void finish(std::string_view type) {
        if (finished_) return;
        finished_ = true;
        events_->send(event(type));
    }
    std::vector<std::string> pieces_;
    std::shared_ptr<HttpStreamEvents> events_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    bool hold_;
    size_t next_ = 0;
    bool finished_ = false;
};

// The flag is kept beside the response so that a test can still look at it after the response has
// been written and its stream consumed.
struct Stream {
    Value response;
    std::shared_ptr<std::atomic<bool>> cancel;
};

// Builds the response value around a TestBody. A missing `length` stands for a body of unknown
// size, and a null `callback` for no forwarding callback.
Stream streaming_response(std::vector<std::string> pieces, std::optional<uint64_t> length,
                          std::vector<std::pair<std::string, std::string>> headers, Value callback,
                          bool hold_for_cancel = false) {
    auto events = std::make_shared<HttpStreamEvents>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto payload = Ref<HttpStreamingPayload>::make();
    // 201 differs from both the usual 200 and the 500 of a failure, so the status line shows that
    // the payload's own status was used.
    payload->status = 201;
    payload->headers = std::move(headers);
    payload->forwarding_callback = std::move(callback);
    payload->stream = std::make_shared<HttpStreamShared>();
    // The body gets the same `events` and `cancel` as the state: what it sends arrives at the
    // receiver made here, and a cancel set through the state is seen in its read().
    payload->stream->state.reset(new HttpStreamState{
        length, cancel, std::make_unique<TestBody>(std::move(pieces), events, cancel, hold_for_cancel),
        HttpStreamReceiver(events)});
    return {Value::from_object(ValueTag::HttpStreamingResponse, std::move(payload)), cancel};
}

// The raw answer to one GET on a fresh server, written by `answer`.
template <typename Answer>
std::string serve_one(Answer answer) {
    // Port 0 lets the system pick a free port, which is read back for the client, so parallel test
    // runs do not collide.
    auto server = http_server_bind("127.0.0.1:0", HttpServerSettings{});
    EXPECT_TRUE(server);
    uint16_t port = http_server_port(**server);
    std::string raw;
    // The client needs its own thread because this one has to receive and answer the request while
    // the client waits for the reply. `raw` belongs to the client until join().
    std::thread client([&] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // "Connection: close" makes the server end the connection after its answer. The client
        // reads until recv() returns 0, so without it the loop would wait on an open connection.
        std::string request = "GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) raw.append(buffer, static_cast<size_t>(n));
        ::close(fd);
    });
    HttpServerRequestPtr request;
    // Polls for up to 200 * 50 ms, about ten seconds, since the client may connect late.
    for (int i = 0; i < 200 && !request; ++i) request = std::move(http_server_receive(**server, 50ms).request);
    EXPECT_TRUE(request);
    if (request) answer(std::move(request));
    // Joining first makes sure the whole answer is in `raw` before it is returned.
    client.join();
    return raw;
}

// Keeps the line break after the last header, so that has_header_line() can match the last header
// like the others.
std::string head_of(const std::string& raw) { return raw.substr(0, raw.find("\r\n\r\n") + 2); }
// The bytes after the blank line as they were sent, so a chunked body still contains its size
// lines.
std::string body_of(const std::string& raw) { return raw.substr(raw.find("\r\n\r\n") + 4); }
// Matches a complete line, including case. The leading line break keeps "Length: 5" from matching
// inside "Content-Length: 5".
bool has_header_line(const std::string& raw, std::string_view line) {
    return head_of(raw).find("\r\n" + std::string(line) + "\r\n") != std::string::npos;
}

std::string event_type(const Value& event) {
    const Value* type = dict_get(event, "type");
    return type && type->is(ValueTag::Str) ? type->text() : "?";
}

// A runtime whose callback call records the event's type and answers with
// `answer`.
HttpRouteRuntime recording_runtime(std::vector<std::string>& seen, Result<Value, std::string> answer) {
    // `seen` is held by reference and must outlive the runtime; `answer` is copied and given for
    // each event.
    return HttpRouteRuntime{[&seen, answer](const Value&, Value event) {
        seen.push_back(event_type(event));
        return answer;
    }};
}

// The odd casing checks that names are compared without regard to case. X-Trace is the one header
// here that should reach the client.
const std::vector<std::pair<std::string, std::string>> kHopHeaders = {
    {"Transfer-Encoding", "gzip"}, {"content-LENGTH", "99"}, {"Connection", "upgrade"}, {"KEEP-ALIVE", "5"},
    {"TE", "x"}, {"Upgrade", "h2c"}, {"Trailer", "X"}, {"Proxy-Authenticate", "a"}, {"proxy-authorization", "b"},
    {"X-Trace", "t1"}};

TEST(HttpStreamingResponse, DropsHopHeadersAndChunksAnUnknownLength) {
    std::vector<std::string> seen;
    auto runtime = recording_runtime(seen, Value::from_bool(true));
    auto stream = streaming_response({"hello ", "world"}, std::nullopt, kHopHeaders, value_string_from_str("cb"));
    std::string raw = serve_one([&](HttpServerRequestPtr request) {
        write_streaming_route_response(std::move(request), stream.response, runtime);
    });
    EXPECT_EQ(raw.substr(0, 13), "HTTP/1.1 201 ");
    EXPECT_TRUE(has_header_line(raw, "X-Trace: t1")) << raw;
    EXPECT_TRUE(has_header_line(raw, "Transfer-Encoding: chunked")) << raw;
    // Some entries are header values, such as "gzip" and "99", to show that the value goes along
    // with its name. Transfer-Encoding is not listed because the server sends its own.
    for (std::string_view gone : {"gzip", "99", "upgrade", "Keep-Alive", "TE:", "h2c", "Trailer", "Proxy-"}) {
        EXPECT_EQ(head_of(raw).find(gone), std::string::npos) << gone << "\n" << raw;
    }
    // Searched for, not compared, because chunk sizes stand between the pieces.
    EXPECT_NE(body_of(raw).find("hello "), std::string::npos);
    EXPECT_EQ(seen, (std::vector<std::string>{"chunk", "chunk", "complete"}));
    EXPECT_FALSE(stream.cancel->load());
}

TEST(HttpStreamingResponse, DeclaresAKnownLengthAndRunsWithoutCallback) {
    std::vector<std::string> seen;
    auto runtime = recording_runtime(seen, Value::from_bool(true));
    // The stream's length, 3 + 2 = 5 bytes, must replace the 7 given in the headers. With a null
    // callback the runtime is never called, so `seen` stays empty.
    auto stream = streaming_response({"abc", "de"}, 5, {{"Content-Length", "7"}}, Value::null());
    std::string raw = serve_one([&](HttpServerRequestPtr request) {
        write_streaming_route_response(std::move(request), stream.response, runtime);
    });
    EXPECT_TRUE(has_header_line(raw, "Content-Length: 5")) << raw;
    EXPECT_EQ(body_of(raw), "abcde");
    EXPECT_TRUE(seen.empty());
}

// A callback that fails counts the same as one that answers false.
TEST(HttpStreamingResponse, ACallbackSayingFalseCancelsAndStillSeesTheEnd) {
    for (auto answer : {Result<Value, std::string>(Value::from_bool(false)),
                        Result<Value, std::string>(fail(std::string("boom")))}) {
        std::vector<std::string> seen;
        auto runtime = recording_runtime(seen, answer);
        // Holding the body back before "b" removes the race: the callback sees the event for "a"
        // first, its answer sets the flag, and read() then ends without handing out "b". The
        // status is already on its way by then, so it stays 201.
        auto stream = streaming_response({"a", "b"}, std::nullopt, {}, value_string_from_str("cb"), true);
        std::string raw = serve_one([&](HttpServerRequestPtr request) {
            write_streaming_route_response(std::move(request), stream.response, runtime);
        });
        EXPECT_TRUE(stream.cancel->load());
        EXPECT_EQ(seen, (std::vector<std::string>{"chunk", "cancelled"}));
        EXPECT_EQ(raw.substr(0, 13), "HTTP/1.1 201 ");
    }
}

TEST(HttpStreamingResponse, IsWrittenOnce) {
    std::vector<std::string> seen;
    auto runtime = recording_runtime(seen, Value::from_bool(true));
    auto stream = streaming_response({"once"}, 4, {}, Value::null());
    std::string first = serve_one([&](HttpServerRequestPtr request) {
        write_streaming_route_response(std::move(request), stream.response, runtime);
    });
    EXPECT_EQ(body_of(first), "once");
    // Same response value on a new server and connection: the stream was taken by the first write,
    // so what is left is a plain 500.
    std::string second = serve_one([&](HttpServerRequestPtr request) {
        write_streaming_route_response(std::move(request), stream.response, runtime);
    });
    EXPECT_EQ(second.substr(0, 13), "HTTP/1.1 500 ");
    EXPECT_TRUE(has_header_line(second, "Content-Type: text/plain; charset=UTF-8")) << second;
    EXPECT_EQ(body_of(second), "Internal Server Error: streaming response already consumed");
}

}  // namespace
}  // namespace zorv
