// The server library's network half: the listening socket, the io threads,
// one connection object per accepted socket that parses request heads and
// bodies with Beast, and the queue the caller receives from. Everything a
// connection does runs on its strand; the blocking calls of the request
// functions post there and wait.
#include <sys/socket.h>
#include <sys/uio.h>

#include <unistd.h>

#include <utility>  // before Asio: its headers use std::exchange unincluded
#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "support/ascii_case.hpp"
#include "http_server/library_internal.hpp"
#include "lazy_libraries/http_server_library.hpp"
#include "support/value_sharing.hpp"

namespace zorv {

namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;
using TlsStream = net::ssl::stream<tcp::socket>;

// Serves both as the io_context's concurrency hint and as the number of threads start_serving
// creates. Handlers of different connections can therefore run at the same time, and only the
// strands keep one connection's handlers apart.
constexpr int kIoThreads = 2;
// An unread body up to this size is skipped to keep the connection.
constexpr uint64_t kDrainLimit = 64 * 1024;
// How long a closing connection waits for its peer to stop sending.
constexpr std::chrono::milliseconds kLinger{1000};
// The fixed answers are sent byte for byte, so each Content-Length must be changed along with its
// text: "Bad Request" is 11 bytes, "Request Timeout" 15.
constexpr std::string_view kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: 11\r\n"
    "Connection: close\r\n\r\nBad Request";
constexpr std::string_view kRequestTimeout =
    "HTTP/1.1 408 Request Timeout\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: 15\r\n"
    "Connection: close\r\n\r\nRequest Timeout";
constexpr std::string_view kHeadTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; charset=UTF-8\r\n"
    "Content-Length: 31\r\nConnection: close\r\n\r\nRequest Header Fields Too Large";
// What a buffered body is read in, and what an idle connection's first read takes.
constexpr size_t kBufferPiece = 64 * 1024;
constexpr size_t kFirstRead = 4 * 1024;
constexpr std::string_view kInternalError =
    "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: 21\r\n"
    "Connection: close\r\n\r\nInternal Server Error";
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// A caller thread waiting for one step on a connection's strand.
struct Completion {
    std::mutex mutex;
    std::condition_variable cv;
    // Guarded by mutex. It also covers a signal that comes before the wait: the predicate then
    // holds at once and the caller does not sleep.
    bool done = false;

    void signal() {
        std::lock_guard lock(mutex);
        done = true;
        // Notified with the lock held because the object lives on the waiting caller's stack. Once
        // the lock is free the waiter may return and destroy the condition variable.
        cv.notify_one();
    }
    void wait() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return done; });
    }
};

// Gives the registry one type for plain and TLS connections, which are separate instances of the
// Connection template.
class ConnectionBase : public HttpServerConnection {
public:
    // Closes the connection unless a request of it is handed out.
    virtual void close_if_idle() = 0;
};

}  // namespace

// State shared by the handle, the connections and the io threads. Each of them holds a shared_ptr
// to it, so it outlives the handle while requests are still being answered. `io` is declared first
// so that it is destroyed after the acceptor and the timer that run on it.
struct HttpServerCore {
    net::io_context io{kIoThreads};
    // Keeps io.run() from returning while nothing is pending. The handle's destructor resets it,
    // and the threads end when the remaining work is gone.
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work{io.get_executor()};
    // The acceptor and its retry timer share one strand. http_server_core_close posts there too,
    // so closing never overlaps an accept handler.
    tcp::acceptor acceptor{net::make_strand(io)};
    net::steady_timer accept_retry{acceptor.get_executor()};
    HttpServerSettings settings;
    std::unique_ptr<net::ssl::context> tls;
    std::vector<std::thread> threads;
    uint16_t port = 0;
    std::atomic<bool> closed{false};
    // Requests handed out and not yet answered or dropped.
    std::atomic<size_t> outstanding{0};

    // Guards `queue` and `error`. hand_out also tests `closed` under it, which is what keeps a
    // request from being queued after the close has emptied the queue.
    std::mutex queue_mutex;
    std::condition_variable queue_ready;
    std::deque<HttpServerRequestPtr> queue;
    // The first fatal accept error. It is never cleared, so each later receive that finds the
    // queue empty reports it again.
    std::optional<std::string> error;

    std::mutex connections_mutex;
    // Weak, so the registry keeps no connection alive; pending handlers and handed-out requests do
    // that. A list, because each connection keeps its own iterator, which must stay valid while
    // others are inserted and erased.
    std::list<std::weak_ptr<ConnectionBase>> connections;
};

struct HttpServerHandle {
    std::shared_ptr<HttpServerCore> core;
    ~HttpServerHandle();
};

namespace {

// The TCP socket under either kind of stream, so that cancel, shutdown and close are written once
// for plain and TLS connections.
tcp::socket& lowest(tcp::socket& socket) { return socket; }
tcp::socket& lowest(TlsStream& stream) { return stream.next_layer(); }

// The errno a body read reports for a failed socket or parse.
int read_errno(const error_code& ec) {
    // A peer that leaves in the middle of a body is an error and not a 0, or the caller would take
    // a cut-off body for a complete one.
    if (ec == net::error::eof || ec == http::error::partial_message || ec == http::error::end_of_stream) {
        return ECONNRESET;
    }
    // System errors already carry an errno. Parser and TLS errors have numbers of their own that
    // would be misread as errno values, so they all become EPROTO.
    if (ec.category() == boost::system::system_category() && ec.value() != 0) return ec.value();
    return EPROTO;
}

bool is_parse_error(const error_code& ec) {
    // Beast's HTTP errors share one category, found here through one of its members. The two
    // excluded codes belong to it but mean that the peer went away, which leaves nobody to send a
    // 400 to.
    return ec.category() == http::make_error_code(http::error::bad_method).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

std::string_view view(boost::beast::string_view text) { return {text.data(), text.size()}; }

std::optional<HttpPeerAddress> peer_of(tcp::socket& socket) {
    error_code ec;
    auto endpoint = socket.remote_endpoint(ec);
    // The peer may have disconnected between the accept and this call; the request then simply has
    // no peer address.
    if (ec) return std::nullopt;
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    }
    return HttpPeerAddress{address.to_string(), endpoint.port(), address.is_v6()};
}

// One accepted socket. The cycle is read_head, on_head, optionally buffer_body, then hand_out; the
// caller's thread reads and writes; finish returns to read_head through drain_then_continue or
// leaves through end and close. The object lives as long as a pending handler or a handed-out
// request holds a reference, and one operation at a time is pending on the stream.
template <class Stream>
class Connection final : public ConnectionBase, public std::enable_shared_from_this<Connection<Stream>> {
public:
    template <class... Args>
    Connection(std::shared_ptr<HttpServerCore> core, Args&&... stream_args)
        : core_(std::move(core)), stream_(std::forward<Args>(stream_args)...), timer_(lowest(stream_).get_executor()) {
        // Taken once at the start, because the socket can no longer tell after a disconnect. Every
        // request of the connection gets this copy.
        peer_ = peer_of(lowest(stream_));
    }

    ~Connection() override {
        std::lock_guard lock(core_->connections_mutex);
        // Needs a valid registration_, so start must have been called on every connection that
        // gets constructed.
        core_->connections.erase(registration_);
    }

    void start(std::list<std::weak_ptr<ConnectionBase>>::iterator registration) {
        registration_ = registration;
        // The caller is on the acceptor's strand. Posting moves the first step to the connection's
        // own strand, after registration_ has been set.
        net::post(executor(), [self = this->shared_from_this()] { self->begin(); });
    }

    // While a request is handed out its connection has no operation of its
    // own pending, so the caller's thread may use the socket directly: what
    // fits the socket buffer or is already buffered costs no thread switch.
    Status<std::string> write(std::span<const std::span<const uint8_t>> pieces) override {
        std::array<net::const_buffer, 4> buffers{};
        // Four pieces are the most one call takes, so a caller with more must join them first.
        size_t count = std::min(pieces.size(), buffers.size());
        for (size_t i = 0; i < count; ++i) buffers[i] = net::buffer(pieces[i].data(), pieces[i].size());
        // Plain sockets only: TLS bytes must go through the stream to be encrypted. If 60 KB of a
        // 100 KB answer fit the socket buffer, the remaining 40 KB go on to the strand below.
        if constexpr (std::is_same_v<Stream, tcp::socket>) {
            auto sent = write_directly(buffers);
            if (!sent) return sent;
            if (buffers_empty(buffers)) return Unit{};
        }
        Completion completion;
        error_code result;
        // The handler refers to `buffers`, `result` and `completion` on this stack, which holds
        // because the thread waits below until the signal. Every path must signal exactly once,
        // and the caller must not be on this strand, where it would wait for a handler that cannot
        // run.
        net::post(executor(), [&, self = this->shared_from_this()] {
            write_rest(buffers, [&, self](error_code ec) {
                if (ec) broken_ = true;
                result = ec;
                completion.signal();
            });
        });
        completion.wait();
        if (result) return fail(result.message());
        return Unit{};
    }

    Result<size_t, int> read_body(std::span<uint8_t> buffer) override {
        if (buffer.empty()) return fail(EINVAL);
        // The order of these checks matters. Bytes read ahead come out first, then the end of the
        // body, and only then a stored failure, so a failure never hides data that arrived before
        // it.
        if (buffered_taken_ < buffered_.size()) return take_buffered(buffer);
        if (parser_->is_done()) return size_t{0};
        if (read_failure_) return fail(read_failure_);
        // Parses on the caller's thread what is already in memory. While a 100 Continue is still
        // owed this is skipped, since body_step has to send it first.
        if (buffer_.size() > 0 && (!expects_continue_ || continue_sent_)) {
            // A result of 0 here means the buffered bytes were only framing, such as part of a
            // chunk header. It must not reach the caller, who would read it as the end, so the
            // strand read follows.
            if (auto got = parse_buffered(buffer); !got || *got > 0) return got;
            if (parser_->is_done()) return size_t{0};
        }
        Completion completion;
        Result<size_t, int> result = size_t{0};
        net::post(executor(), [&, self = this->shared_from_this()] {
            body_step(buffer, [&](Result<size_t, int> outcome) {
                result = outcome;
                completion.signal();
            });
        });
        completion.wait();
        return result;
    }

    bool reusable() const override {
        if (broken_ || core_->closed.load()) return false;
        if (parser_->is_done()) return true;
        // The client may still send the body or may give it up after a final answer. The next
        // bytes could be either body or a new head, so the connection cannot be kept.
        if (expects_continue_ && !continue_sent_) return false;
        auto remaining = parser_->content_length_remaining();
        // A chunked body has no known remainder and is accepted here; drain_then_continue then
        // stops it by counting. With a known length, 65536 bytes left keep the connection and
        // 65537 close it.
        return !remaining || *remaining <= kDrainLimit;
    }

    void finish(bool keep_open) override {
        net::post(executor(), [self = this->shared_from_this(), keep_open] {
            // Released before anything else, so the request stops counting as outstanding even if
            // the skip or the closing takes a while.
            self->release();
            if (keep_open && !self->broken_) {
                // The request's own deadline may be long past: the skip gets one of its own.
                self->deadline_ = std::chrono::steady_clock::now() + self->core_->settings.read_timeout;
                self->drain_then_continue();
            } else {
                self->end();
            }
        });
    }

    void abandon() override {
        net::post(executor(), [self = this->shared_from_this()] {
            self->release();
            // After a server close no 500 is sent; the connection is just closed.
            if (self->core_->closed.load()) return self->close();
            self->arm(self->core_->settings.write_timeout);
            net::async_write(self->stream_, net::buffer(kInternalError), [self](error_code, size_t) {
                self->disarm();
                self->end();
            });
        });
    }

    void close_if_idle() override {
        net::post(executor(), [self = this->shared_from_this()] {
            // Tested on the strand, where hand_out and release change the flag. A connection still
            // reading a head or buffering a body counts as idle and is closed too.
            if (!self->handed_out_) self->close();
        });
    }

private:
    auto executor() { return lowest(stream_).get_executor(); }

    static bool buffers_empty(const std::array<net::const_buffer, 4>& buffers) {
        return std::all_of(buffers.begin(), buffers.end(), [](const auto& b) { return b.size() == 0; });
    }

    // Moves the pieces past `count` sent bytes. With pieces of 100 and 50 bytes and a count of
    // 120, the first becomes empty and the second keeps its last 30 bytes.
    static void consume(std::array<net::const_buffer, 4>& buffers, size_t count) {
        for (auto& b : buffers) {
            size_t used = std::min(count, b.size());
            b += used;
            count -= used;
        }
    }

    // Sends what is left of `buffers`, the write time-out counted afresh
    // for each piece the peer takes: a slow reader gets its answer, one that
    // stops reading is cut off and its request's slot freed.
    template <class Done>
    void write_rest(std::array<net::const_buffer, 4>& buffers, Done done) {
        if (buffers_empty(buffers)) return done(error_code{});
        arm(core_->settings.write_timeout);
        // `buffers` is held by reference through every round, so its owner must stay alive until
        // `done` is called; write guarantees this by waiting.
        stream_.async_write_some(buffers, [this, self = this->shared_from_this(), &buffers, done](error_code ec,
                                                                                                  size_t sent) {
            disarm();
            // An expired timer cancels the write, which would show up as an aborted operation. The
            // flag set by the timer turns it back into a time-out.
            if (ec) return done(timed_out_ ? error_code(net::error::timed_out) : ec);
            consume(buffers, sent);
            write_rest(buffers, done);
        });
    }

    // Sends without blocking; leaves in `buffers` what did not fit.
    Status<std::string> write_directly(std::array<net::const_buffer, 4>& buffers) {
        // Success does not mean everything was sent: the caller looks at what is left in
        // `buffers`. Only a real socket error is returned as a failure.
        int fd = lowest(stream_).native_handle();
        while (!buffers_empty(buffers)) {
            iovec pieces[4];
            msghdr message{};
            message.msg_iov = pieces;
            for (const auto& b : buffers) {
                if (b.size() == 0) continue;
                pieces[message.msg_iovlen++] = iovec{const_cast<void*>(b.data()), b.size()};
            }
            // MSG_NOSIGNAL, because writing to a connection the peer has closed would otherwise
            // raise SIGPIPE, which ends the process by default. MSG_DONTWAIT keeps this call from
            // blocking whatever mode the socket is in.
            ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Unit{};
            if (n < 0) {
                broken_ = true;
                return fail(std::string(std::strerror(errno)));
            }
            consume(buffers, static_cast<size_t>(n));
        }
        return Unit{};
    }

    // Body bytes read ahead on the strand before the request was handed out.
    Result<size_t, int> take_buffered(std::span<uint8_t> buffer) {
        size_t n = std::min(buffer.size(), buffered_.size() - buffered_taken_);
        std::memcpy(buffer.data(), buffered_.data() + buffered_taken_, n);
        buffered_taken_ += n;
        return n;
    }

    // What is left of the request's deadline; at least a moment, so that an
    // expired one fails the read at once instead of lifting the limit.
    std::chrono::milliseconds until_deadline() const {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
        return std::max(left, std::chrono::milliseconds(1));
    }

    // Body bytes from what the head read already took in.
    Result<size_t, int> parse_buffered(std::span<uint8_t> buffer) {
        // The parser writes straight into the caller's buffer and lowers body.size as it goes.
        // With a 1000-byte buffer and 300 body bytes at hand, body.size ends at 700 and 300 is
        // returned.
        auto& body = parser_->get().body();
        body.data = buffer.data();
        body.size = buffer.size();
        body.more = true;
        while (buffer_.size() > 0 && !parser_->is_done()) {
            error_code ec;
            size_t used = parser_->put(buffer_.data(), ec);
            buffer_.consume(used);
            // Neither code is a failure: one says the output is full, the other that the input
            // stops short of the next complete element.
            if (ec == http::error::need_buffer || ec == http::error::need_more) ec = {};
            if (ec) {
                broken_ = true;
                // Kept so that later reads report the same error instead of parsing on from a
                // broken position.
                read_failure_ = read_errno(ec);
                return fail(read_failure_);
            }
            // Stops as soon as some bytes were delivered, or when the parser can take nothing more
            // from what is there. Otherwise it goes on, for instance past chunk framing that
            // yields no body bytes.
            if (body.size < buffer.size() || used == 0) break;
        }
        return buffer.size() - body.size;
    }

    void begin() {
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            // The handshake has the read time-out as its limit, so a client that connects and
            // stays silent is dropped. A failed handshake is closed without an answer, as there is
            // no encrypted channel to send one on.
            arm(core_->settings.read_timeout);
            stream_.async_handshake(net::ssl::stream_base::server, [self = this->shared_from_this()](error_code ec) {
                self->disarm();
                if (ec) return self->close();
                self->read_head();
            });
        } else {
            read_head();
        }
    }

    void read_head() {
        if (core_->closed.load()) return close();
        // A parser serves one message, so each request gets a new one. buffer_ is deliberately
        // left alone: it may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(core_->settings.head_limit);
        // Callers bound their own reads; an empty limit compares wrongly in
        // this Beast, so the largest number stands for none.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        expects_continue_ = false;
        continue_sent_ = false;
        drained_ = 0;
        read_failure_ = 0;
        buffered_.clear();
        buffered_taken_ = 0;
        // A client that pipelines has already sent the first bytes of its next request, so there
        // is no idle phase and the request's deadline starts now.
        if (buffer_.size() > 0) return read_rest_of_head();
        // Idle until the next request's first byte: no request to answer yet.
        arm(core_->settings.read_timeout);
        stream_.async_read_some(buffer_.prepare(kFirstRead), [self = this->shared_from_this()](error_code ec, size_t n) {
            self->disarm();
            if (ec) return self->close();
            self->buffer_.commit(n);
            self->read_rest_of_head();
        });
    }

    // From its first byte on, a request has the read time-out in all for
    // its head and body: trickling bytes cannot hold a connection for ever.
    void read_rest_of_head() {
        // One deadline covers head and body. With the default 5000 ms, a head that takes 2000 ms
        // leaves 3000 ms for the body, however many reads it is split into.
        deadline_ = std::chrono::steady_clock::now() + core_->settings.read_timeout;
        arm(until_deadline());
        // Parses what buffer_ holds before reading more. Body bytes that arrive with the head stay
        // in buffer_ for the body reads.
        http::async_read_header(stream_, buffer_, *parser_, [self = this->shared_from_this()](error_code ec, size_t) {
            self->disarm();
            self->on_head(ec);
        });
    }

    void on_head(error_code ec) {
        if (ec) {
            // The time-out is tested first because the error code itself says only that the read
            // was cancelled. The head limit comes before the parse errors because it belongs to
            // their category and would be answered 400.
            if (timed_out_) return reject(kRequestTimeout);
            if (ec == http::error::header_limit) return reject(kHeadTooLarge);
            if (is_parse_error(ec)) return reject(kBadRequest);
            return close();
        }
        auto request = std::make_unique<HttpServerRequest>();
        const auto& message = parser_->get();
        // Method, target and headers are copied out, so the request does not depend on the parser,
        // which is replaced for the next one.
        request->method = std::string(view(message.method_string()));
        request->target = std::string(view(message.target()));
        request->version = message.version() >= 11 ? 11 : 10;
        request->headers.reserve(8);
        for (const auto& field : message) {
            std::string_view name = view(field.name_string());
            std::string_view value = view(field.value());
            request->headers.emplace_back(std::string(name), std::string(value));
            if (ascii_equals_ignore_case(name, "expect") && ascii_equals_ignore_case(value, "100-continue")) {
                // An HTTP/1.0 client does not know interim answers, so its Expect header is
                // ignored and it never gets a 100 Continue.
                expects_continue_ = request->version == 11;
            }
        }
        if (auto length = parser_->content_length()) request->declared_length = *length;
        request->peer = peer_;
        request->tls = std::is_same_v<Stream, TlsStream>;
        request->keep_alive = message.keep_alive();
        // Comes after all fields are filled, because buffers_body passes the request to the
        // caller's reads_own_body function.
        if (!buffers_body(*request)) return hand_out(std::move(request));
        waiting_ = std::move(request);
        buffer_body();
    }

    // Whether the body is read here before the caller sees the request.
    bool buffers_body(const HttpServerRequest& request) const {
        const auto& settings = core_->settings;
        if (!settings.buffered_body_limit || parser_->is_done()) return false;
        // A body of exactly the limit is still buffered. A chunked body declares no length, so
        // buffer_body finds out by reading whether it is too long.
        if (request.declared_length && *request.declared_length > *settings.buffered_body_limit) return false;
        // Called on an io thread before the request is queued, so the caller's function must not
        // count on running on the receiving thread.
        return !settings.reads_own_body || !settings.reads_own_body(request);
    }

    // Reads the waiting request's body into memory, up to one byte over the
    // limit, then hands the request out; a failure is kept for its reader
    // to report after the bytes that came before it.
    void buffer_body() {
        uint64_t limit = *core_->settings.buffered_body_limit;
        size_t used = buffered_.size();
        // Each round comes back here. Once any of these holds the request goes out with what has
        // been collected, and its reader continues from there.
        if (parser_->is_done() || read_failure_ || broken_ || used > limit) return hand_out(std::move(waiting_));
        // With a limit of 100, the first round asks for 101 bytes. A longer body leaves 101 in
        // memory, and the extra byte shows the reader that the limit was passed.
        size_t want = static_cast<size_t>(std::min<uint64_t>(kBufferPiece, limit + 1 - used));
        buffered_.resize(used + want);
        body_step(std::span(buffered_.data() + used, want),
                  [self = this->shared_from_this(), used](Result<size_t, int> outcome) {
                      // Cut back to what really arrived, or the unused tail would be handed out as
                      // body bytes.
                      self->buffered_.resize(used + (outcome ? *outcome : 0));
                      // Some failures, such as a 100 Continue that could not be written, are
                      // returned without being stored. Storing them here lets read_body report
                      // them.
                      if (!outcome && !self->read_failure_) self->read_failure_ = outcome.error();
                      self->buffer_body();
                  });
    }

    void hand_out(std::unique_ptr<HttpServerRequest> owned) {
        // From here the request keeps the connection alive, since no handler of its own is pending
        // while the caller works.
        owned->connection = this->shared_from_this();
        HttpServerRequestPtr request(owned.release());
        handed_out_ = true;
        // Holds the io threads even after the handle has gone, because answering still needs the
        // strand.
        busy_.emplace(core_->io.get_executor());
        core_->outstanding.fetch_add(1);
        {
            std::lock_guard lock(core_->queue_mutex);
            // http_server_core_close sets `closed` first and empties the queue under this lock
            // afterwards. A request is therefore either queued in time to be swept out or sees the
            // flag here.
            if (!core_->closed.load()) {
                // After the push the connection must not be touched here: the caller's thread may
                // take the request and use the socket straight away.
                core_->queue.push_back(std::move(request));
                core_->queue_ready.notify_one();
                return;
            }
        }
        // Marked as answered so that dropping it at the end of this function does not try to send
        // a 500 on a connection that is being closed.
        request->answered = true;
        release();
        close();
    }

    void release() {
        // Keeps a second call from lowering the outstanding count twice.
        if (!handed_out_) return;
        handed_out_ = false;
        busy_.reset();
        core_->outstanding.fetch_sub(1);
    }

    // A head that cannot become a request: its fixed answer, then close.
    void reject(std::string_view answer) {
        arm(core_->settings.write_timeout);
        net::async_write(stream_, net::buffer(answer), [self = this->shared_from_this()](error_code, size_t) {
            self->disarm();
            self->end();
        });
    }

    template <class Done>
    void body_step(std::span<uint8_t> buffer, Done done) {
        // Runs on the strand and calls `done` once: with a count above 0, with 0 at the end of the
        // body, or with an errno. `done` may be called before this function returns.
        if (parser_->is_done()) return done(size_t{0});
        if (read_failure_) return done(fail(read_failure_));
        if (broken_) return done(fail(ECONNRESET));
        if (expects_continue_ && !continue_sent_) {
            // The 100 Continue goes out only when someone first asks for the body, so a request
            // refused from its head never invites the upload. The flag is set before the write so
            // that the call afterwards goes on to read.
            continue_sent_ = true;
            arm(core_->settings.write_timeout);
            net::async_write(stream_, net::buffer(kContinue),
                             [this, self = this->shared_from_this(), buffer, done](error_code ec, size_t) {
                                 disarm();
                                 if (ec) {
                                     broken_ = true;
                                     return done(fail(timed_out_ ? ETIMEDOUT : read_errno(ec)));
                                 }
                                 body_step(buffer, done);
                             });
            return;
        }
        auto& body = parser_->get().body();
        body.data = buffer.data();
        body.size = buffer.size();
        body.more = true;
        arm(until_deadline());
        http::async_read_some(stream_, buffer_, *parser_,
                              [this, self = this->shared_from_this(), buffer, done](error_code ec, size_t) {
                                  disarm();
                                  // The caller's buffer is full, which is an ordinary result and
                                  // not a failure.
                                  if (ec == http::error::need_buffer) ec = {};
                                  size_t got = buffer.size() - parser_->get().body().size;
                                  if (ec) {
                                      broken_ = true;
                                      read_failure_ = timed_out_ ? ETIMEDOUT : read_errno(ec);
                                  }
                                  // Bytes that came before a failure are handed over first.
                                  if (got > 0) return done(got);
                                  if (ec) return done(fail(read_failure_));
                                  // The read took in only framing. Returning 0 would signal the
                                  // end of the body, so another read is started.
                                  if (!parser_->is_done()) return body_step(buffer, done);
                                  done(size_t{0});
                              });
    }

    // Skips what is left of a short unread body, then reads the next head.
    void drain_then_continue() {
        if (parser_->is_done()) return read_head();
        // Checked before each piece of up to 16 KiB, so a chunked body can run somewhat past the
        // limit: with 65536 bytes skipped, one more piece may bring it to 81920 before the
        // connection is closed.
        if (drained_ > kDrainLimit || core_->closed.load()) return close();
        discard_.resize(16 * 1024);
        body_step(std::span(discard_.data(), discard_.size()),
                  [self = this->shared_from_this()](Result<size_t, int> outcome) {
                      if (!outcome) return self->close();
                      self->drained_ += *outcome;
                      self->drain_then_continue();
                  });
    }

    // Socket deadlines: on expiry the pending operation is cancelled (the
    // socket stays open, so a 408 can still be written).
    void arm(std::chrono::milliseconds timeout) {
        // Each arm and disarm starts a new generation. A timer handler that was already queued
        // when its wait was cancelled finds another number and does nothing; otherwise it would
        // cancel the next operation.
        ++generation_;
        timed_out_ = false;
        if (timeout.count() <= 0) return;
        timer_.expires_after(timeout);
        timer_.async_wait([self = this->shared_from_this(), generation = generation_](error_code ec) {
            if (ec || generation != self->generation_) return;
            self->timed_out_ = true;
            error_code ignored;
            lowest(self->stream_).cancel(ignored);
        });
    }

    void disarm() {
        // timed_out_ is left as it is, because handlers call this first and then look at the flag.
        // The next arm clears it.
        ++generation_;
        timer_.cancel();
    }

    // A graceful end after an answer: the peer gets to read it. Closing with
    // unread input would reset the connection and could lose the answer, so
    // input is read and dropped for a moment first (TLS says goodbye instead).
    void end() {
        if (ending_) return;
        ending_ = true;
        // Set even after a good answer, so that no later step reads or reuses the connection.
        broken_ = true;
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            arm(kLinger);
            stream_.async_shutdown([self = this->shared_from_this()](error_code) {
                self->disarm();
                self->close();
            });
        } else {
            error_code ignored;
            // Ends only the sending side: the peer receives the answer followed by the end of the
            // stream, while its own remaining bytes can still be read.
            lowest(stream_).shutdown(tcp::socket::shutdown_send, ignored);
            linger_until_ = std::chrono::steady_clock::now() + kLinger;
            linger();
        }
    }

    void linger() {
        // The limit covers the whole linger and not each read: if 400 ms have passed, the next
        // read gets 600. A peer that keeps sending cannot extend it.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(linger_until_ - std::chrono::steady_clock::now());
        if (left.count() <= 0 || core_->closed.load()) return close();
        discard_.resize(16 * 1024);
        arm(left);
        lowest(stream_).async_read_some(net::buffer(discard_), [self = this->shared_from_this()](error_code ec, size_t) {
            self->disarm();
            // The normal way out: the peer has closed its side, or the time was up and the read
            // was cancelled.
            if (ec) return self->close();
            self->linger();
        });
    }

    void close() {
        broken_ = true;
        error_code ignored;
        timer_.cancel();
        lowest(stream_).shutdown(tcp::socket::shutdown_both, ignored);
        // Operations still pending finish with an error, and their handlers then let go of the
        // references that keep this object alive.
        lowest(stream_).close(ignored);
    }

    // Declared before the stream and the timer so that it is destroyed after them: both depend on
    // the io_context it owns.
    std::shared_ptr<HttpServerCore> core_;
    Stream stream_;
    net::steady_timer timer_;
    // Bytes received but not yet parsed. They carry over from one request to the next.
    boost::beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::buffer_body>> parser_;
    // Set exactly while a request is handed out; see hand_out.
    std::optional<net::executor_work_guard<net::io_context::executor_type>> busy_;
    std::optional<HttpPeerAddress> peer_;
    std::list<std::weak_ptr<ConnectionBase>>::iterator registration_;
    std::vector<uint8_t> discard_;
    // A request whose body is being buffered, and that body.
    std::unique_ptr<HttpServerRequest> waiting_;
    std::vector<uint8_t> buffered_;
    // Never more than buffered_.size(); the bytes from here on are still to be given to the
    // reader.
    size_t buffered_taken_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    uint64_t generation_ = 0;
    uint64_t drained_ = 0;
    // The errno of the first body failure, 0 for none. Reset for each request, unlike broken_.
    int read_failure_ = 0;
    std::chrono::steady_clock::time_point linger_until_;
    bool timed_out_ = false;
    bool ending_ = false;
    bool handed_out_ = false;
    // Once true it stays true: the connection takes no further request.
    bool broken_ = false;
    bool expects_continue_ = false;
    bool continue_sent_ = false;
};

template <class Stream, class... Args>
void start_connection(const std::shared_ptr<HttpServerCore>& core, Args&&... stream_args) {
    auto connection = std::make_shared<Connection<Stream>>(core, std::forward<Args>(stream_args)...);
    std::list<std::weak_ptr<ConnectionBase>>::iterator registration;
    {
        std::lock_guard lock(core->connections_mutex);
        // Registered before start, since the destructor erases this entry. A connection added
        // after a close has walked the list still ends, because read_head looks at `closed` first.
        registration = core->connections.insert(core->connections.end(), connection);
    }
    connection->start(registration);
}

void fail_receive(HttpServerCore& core, std::string message) {
    std::lock_guard lock(core.queue_mutex);
    // The first error is kept, as the later ones are likely to follow from it.
    if (!core.error) core.error = std::move(message);
    core.queue_ready.notify_all();
}

bool accept_error_is_fatal(const error_code& ec) {
    // These say that the listening descriptor itself is unusable, so trying again would fail for
    // ever. Other errors are retried.
    return ec == net::error::bad_descriptor || ec == net::error::not_socket || ec == net::error::invalid_argument;
}

void accept_next(const std::shared_ptr<HttpServerCore>& core) {
    // Each accepted socket gets a strand of its own, which its stream, its timer and all its
    // handlers then share.
    core->acceptor.async_accept(net::make_strand(core->io), [core](error_code ec, tcp::socket socket) {
        if (core->closed.load() || ec == net::error::operation_aborted) return;
        if (ec) {
            if (accept_error_is_fatal(ec)) return fail_receive(*core, ec.message());
            // Out of descriptors or a peer that gave up: try again shortly.
            core->accept_retry.expires_after(std::chrono::milliseconds(20));
            core->accept_retry.async_wait([core](error_code wait_ec) {
                if (!wait_ec) accept_next(core);
            });
            return;
        }
        error_code ignored;
        // Turns off Nagle's algorithm, which could hold back the small last piece of an answer
        // until the peer acknowledges the earlier ones.
        socket.set_option(tcp::no_delay(true), ignored);
        if (core->tls) {
            start_connection<TlsStream>(core, std::move(socket), *core->tls);
        } else {
            start_connection<tcp::socket>(core, std::move(socket));
        }
        accept_next(core);
    });
}

Result<std::unique_ptr<net::ssl::context>, std::string> make_tls_context(const HttpServerTls& tls) {
    auto context = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    context->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_compression);
    error_code ec;
    context->use_certificate_chain(net::buffer(tls.certificate_pem), ec);
    if (ec) return fail("invalid TLS certificate: " + ec.message());
    context->use_private_key(net::buffer(tls.private_key_pem), net::ssl::context::pem, ec);
    if (ec) return fail("invalid TLS private key: " + ec.message());
    // Found here, a mismatched pair makes the start fail with a clear message.
    if (SSL_CTX_check_private_key(context->native_handle()) != 1) {
        return fail(std::string("TLS private key does not match the certificate"));
    }
    return context;
}

// The io threads and the first accept, once the acceptor listens.
Result<std::shared_ptr<HttpServerHandle>, std::string> start_serving(std::shared_ptr<HttpServerCore> core,
                                                                     const HttpServerSettings& settings) {
    // Settings, TLS context and port are written before any io thread exists and not changed
    // afterwards, which is why they are read without a lock.
    core->settings = settings;
    if (settings.tls) {
        auto context = make_tls_context(*settings.tls);
        if (!context) return fail(std::move(context).error());
        core->tls = std::move(context).value();
    }
    error_code ec;
    auto local = core->acceptor.local_endpoint(ec);
    if (ec) return fail(ec.message());
    core->port = local.port();
    accept_next(core);
    share_values();
    for (int i = 0; i < kIoThreads; ++i) {
        // The thread holds the core itself, so it can go on after the handle has been destroyed
        // and the thread detached.
        core->threads.emplace_back([core] {
            for (;;) {
                try {
                    // Returns only when no work is left. After an exception run can simply be
                    // called again, which is what the loop does.
                    core->io.run();
                    return;
                } catch (...) {
                    // A handler threw: keep serving the other connections.
                }
            }
        });
    }
    auto handle = std::make_shared<HttpServerHandle>();
    handle->core = std::move(core);
    return handle;
}

// "host:port", "[v6]:port" or "v6:port" split at the last colon.
Result<std::pair<std::string, std::string>, std::string> split_address(std::string_view address) {
    // The last colon is used because an IPv6 address contains colons itself: "[::1]:8080" gives
    // "::1" and "8080". The port text is not checked here.
    auto colon = address.rfind(':');
    if (colon == std::string_view::npos) return fail("invalid address " + std::string(address) + ": no port");
    std::string_view host = address.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return std::pair{std::string(host), std::string(address.substr(colon + 1))};
}

Status<std::string> listen_on(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
    error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    // Lets a restarted server bind its port while connections of the previous run are still in
    // TIME_WAIT.
    if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        error_code ignored;
        // http_server_core_bind uses the same acceptor for its next address, and an acceptor that
        // is still open cannot be opened again.
        acceptor.close(ignored);
        return fail(ec.message());
    }
    return Unit{};
}

}  // namespace

void http_server_core_close(HttpServerHandle& server);

HttpServerHandle::~HttpServerHandle() {
    http_server_core_close(*this);
    // From here the io threads may end, as soon as the pending handlers and the guards of
    // handed-out requests are gone.
    core->work.reset();
    // Requests still out keep the io threads busy; those threads finish on
    // their own and must not hold up the caller.
    bool join = core->outstanding.load() == 0;
    for (auto& thread : core->threads) {
        // The last handle can be dropped on an io thread, and a thread cannot join itself.
        if (join && thread.get_id() != std::this_thread::get_id()) {
            thread.join();
        } else {
            thread.detach();
        }
    }
}

Result<std::shared_ptr<HttpServerHandle>, std::string> http_server_core_bind(std::string_view address,
                                                                             const HttpServerSettings& settings) {
    auto parts = split_address(address);
    if (!parts) return fail(std::move(parts).error());
    auto& [host, port_text] = *parts;
    auto core = std::make_shared<HttpServerCore>();
    error_code ec;
    auto numeric = net::ip::make_address(host, ec);
    std::vector<tcp::endpoint> endpoints;
    if (!ec) {
        unsigned long port = 0;
        try {
            size_t used = 0;
            port = std::stoul(port_text, &used);
            // Rejects text after the number, as in "80x", and values such as 70000 that would be
            // cut to another port in 16 bits. The throw joins stoul's own failures, so they share
            // one message.
            if (used != port_text.size() || port > 65535) throw std::out_of_range("port");
        } catch (...) {
            return fail("invalid port " + port_text);
        }
        endpoints.emplace_back(numeric, static_cast<uint16_t>(port));
    } else {
        tcp::resolver resolver(core->io);
        // A host name can give several addresses, for instance IPv6 and IPv4; they are tried below
        // in the order received.
        auto results = resolver.resolve(host, port_text, tcp::resolver::passive | tcp::resolver::numeric_service, ec);
        if (ec) return fail(ec.message());
        for (const auto& entry : results) endpoints.push_back(entry.endpoint());
    }
    std::string last_error = "no address to bind";
    for (const auto& endpoint : endpoints) {
        auto listened = listen_on(core->acceptor, endpoint);
        // Only listening is tried per address. An error from start_serving, such as a bad
        // certificate, is returned at once, as another address would not change it.
        if (listened) return start_serving(std::move(core), settings);
        last_error = std::move(listened).error();
    }
    return fail(std::move(last_error));
}

Result<std::shared_ptr<HttpServerHandle>, std::string> http_server_core_from_socket(int listening_fd,
                                                                                    const HttpServerSettings& settings) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(listening_fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        // Saved because the close that follows may overwrite errno.
        int saved = errno;
        ::close(listening_fd);
        return fail(std::string(std::strerror(saved)));
    }
    auto core = std::make_shared<HttpServerCore>();
    error_code ec;
    // The acceptor has to be told the address family, hence getsockname above. On success it owns
    // the descriptor; on failure it does not, so it is closed here.
    core->acceptor.assign(storage.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), listening_fd, ec);
    if (ec) {
        ::close(listening_fd);
        return fail(ec.message());
    }
    return start_serving(std::move(core), settings);
}

uint16_t http_server_core_port(const HttpServerHandle& server) { return server.core->port; }

HttpServerReceive http_server_core_receive(HttpServerHandle& server, std::chrono::milliseconds wait) {
    auto& core = *server.core;
    std::unique_lock lock(core.queue_mutex);
    core.queue_ready.wait_for(lock, wait, [&] { return !core.queue.empty() || core.error || core.closed.load(); });
    HttpServerReceive received;
    // Requests already parsed are given out before an error is reported. After a time-out or a
    // close both members stay empty.
    if (!core.queue.empty()) {
        received.request = std::move(core.queue.front());
        core.queue.pop_front();
    } else if (core.error) {
        received.error = core.error;
    }
    return received;
}

void http_server_core_close(HttpServerHandle& server) {
    auto& core = *server.core;
    // The first call does the work; later ones, including the one from the handle's destructor,
    // return here.
    if (core.closed.exchange(true)) return;
    // The acceptor is used on its strand only, so the closing is posted there. The captured core
    // stays alive until that has run.
    net::post(core.acceptor.get_executor(), [keep = server.core] {
        error_code ignored;
        keep->acceptor.close(ignored);
        keep->accept_retry.cancel();
    });
    // Swapped out under the lock and destroyed after it, so that the deleters of the dropped
    // requests do not run while the queue is locked.
    std::deque<HttpServerRequestPtr> waiting;
    {
        std::lock_guard lock(core.queue_mutex);
        waiting.swap(core.queue);
        core.queue_ready.notify_all();
    }
    waiting.clear();
    // Collected first: the last reference may go here, and a connection's
    // destructor takes the registry lock.
    std::vector<std::shared_ptr<ConnectionBase>> open;
    {
        std::lock_guard lock(core.connections_mutex);
        for (auto& weak : core.connections) {
            if (auto connection = weak.lock()) open.push_back(std::move(connection));
        }
    }
    for (auto& connection : open) connection->close_if_idle();
}

namespace {

// Filled by position, so the order must match the members of HttpServerLibrary.
const HttpServerLibrary kHttpServerLibrary{http_server_core_bind, http_server_core_from_socket, http_server_core_port,
                                           http_server_core_receive, http_server_core_close};

}  // namespace
}  // namespace zorv

// C linkage gives the function an unmangled name to be looked up by. The caller must turn the
// untyped pointer back into a const HttpServerLibrary*.
extern "C" const void* zorv_lazy_http_server() { return &zorv::kHttpServerLibrary; }
