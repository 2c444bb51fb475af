#include "http_client/http_request_utils.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorv {
namespace {

// A loopback server answering each connection's request with what the
// handler returns for it, and keeping every request head it read.
class LoopbackServer {
public:
    using Handler = std::function<std::string(const std::string& head)>;
    // The port is left at zero in the cleared address, so the kernel picks a free one and
    // getsockname reads it back. The thread starts last, because serve() uses the listener at
    // once.
    explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        // In and out parameter: getsockname reads the room available from it and writes back the
        // size of the address.
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The flag is set first, so a loop busy with a client ends before another accept. The shutdown
    // wakes an accept4 that is already blocked, which then fails and lets serve() return. The join
    // has to finish before the members that serve() uses are destroyed.
    ~LoopbackServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    uint16_t port() const { return port_; }
    std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
    // Returns a copy taken under the lock, since the server thread may append to the list at the
    // same time.
    std::vector<std::string> heads() {
        std::lock_guard lock(mutex_);
        return heads_;
    }

private:
    // Answers one request per connection. The head is stored before the answer goes out, so a test
    // that has received a response will find its request in heads().
    void serve() {
        while (!stopping_) {
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::string head;
            char buffer[4096];
            // A head can arrive split over several reads, so reading goes on until the blank line
            // that ends it, or until the client closes.
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0) break;
                head.append(buffer, static_cast<size_t>(got));
            }
            {
                std::lock_guard lock(mutex_);
                heads_.push_back(head);
            }
            std::string answer = handler_(head);
            ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::shutdown(client, SHUT_WR);
            // Draining until the client closes keeps the close below from meeting unread input,
            // which would reset the connection and could cost the client the end of its answer. It
            // also means that a response still held open by a test holds up the next accept.
            while (::read(client, buffer, sizeof buffer) > 0) {
            }
            ::close(client);
        }
    }

    Handler handler_;
    int listener_ = -1;
    uint16_t port_ = 0;
    // Atomic because the destructor writes it while the server thread reads it.
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::string> heads_;
    std::thread thread_;
};

// For "GET /same HTTP/1.1" the first space is at 3, so start is 4; the next space is at 9, which
// gives 5 characters, "/same".
std::string request_path(const std::string& head) {
    size_t start = head.find(' ') + 1;
    return head.substr(start, head.find(' ', start) - start);
}

// The client is a local that is gone when the caller reads the body, so the returned response must
// work without it. The timeout keeps a stuck exchange from hanging the test run.
Result<HttpOpenResponse, std::string> get(const std::string& url, HttpHeaderList headers = {}) {
    HttpClient client;
    client.timeout = std::chrono::seconds(20);
    HttpRequest request;
    request.url = url;
    request.headers = std::move(headers);
    return send_http_request(client, std::move(request));
}

TEST(HttpClient, BodyLimitMustLieInRange) {
    LoopbackServer server([](const std::string&) { return std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"); });
    // The two limits lie just outside the allowed range: 0, and 8388608 + 1. The two-byte body
    // would fit, so it is the limit itself that is refused. Every round sends a new request
    // because reading consumes the response.
    for (uint64_t limit : {uint64_t{0}, kMaxNetworkBodyBytes + 1}) {
        auto sent = get(server.url("/"));
        ASSERT_TRUE(sent) << sent.error();
        auto read = read_blocking_response_limited(std::move(*sent), "HTTP request", limit);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), "HTTP request failed: response body limit must be 1-8388608 bytes");
    }
}

TEST(HttpClient, DeclaredLengthOverTheLimitFailsWithoutReading) {
    // The body never comes: a reader that waited for it would not return.
    LoopbackServer server([](const std::string&) { return std::string("HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\n\r\n"); });
    auto sent = get(server.url("/"));
    ASSERT_TRUE(sent) << sent.error();
    auto read = read_blocking_response_limited(std::move(*sent), "HTTP GET", kMaxNetworkBodyBytes);
    ASSERT_FALSE(read);
    // No body byte is ever sent, so the 10000000 in the message can only come from Content-Length.
    EXPECT_EQ(read.error(),
              "HTTP GET failed: response body exceeds maximum network body size (10000000 bytes > 8388608 bytes)");
}

TEST(HttpClient, BodyEndingEarlyIsAReadError) {
    // Ten bytes are declared but only three come before the server ends its side. The limit of 100
    // is not reached, so the failure is the missing rest.
    LoopbackServer server([](const std::string&) { return std::string("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"); });
    auto sent = get(server.url("/"));
    ASSERT_TRUE(sent) << sent.error();
    auto read = read_blocking_response_limited(std::move(*sent), "HTTP GET", 100);
    ASSERT_FALSE(read);
    // Only the prefix is compared, which leaves the wording of the underlying read error open.
    EXPECT_TRUE(read.error().starts_with("HTTP GET failed while reading response body: ")) << read.error();
}

TEST(HttpClient, ReadsALargeBodyInBoundedPieces) {
    std::string body(3 * 1024 * 1024 + 7, 'z');
    // With no Content-Length, the end of the connection is what marks the end of the body.
    LoopbackServer server([&](const std::string&) { return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body; });
    auto sent = get(server.url("/"));
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_FALSE(sent->declared_length());
    std::vector<uint8_t> out;
    size_t pieces = 0;
    for (;;) {
        size_t before = out.size();
        auto got = sent->read_some(out, 16384);
        ASSERT_TRUE(got) << got.error();
        if (*got == 0) break;
        EXPECT_LE(*got, 16384u);
        // read_some appends to the vector, and the count it returns must match the growth exactly;
        // zero means the end of the body.
        EXPECT_EQ(out.size() - before, *got);
        ++pieces;
    }
    EXPECT_EQ(out.size(), body.size());
    // The body is 3145735 bytes and 3145735 / 16384 is 192 in whole numbers, so a reader that
    // keeps to the piece size cannot need fewer.
    EXPECT_GE(pieces, body.size() / 16384);
}

// A redirect from 127.0.0.1 to localhost changes the origin; one to
// another path of 127.0.0.1 does not.
TEST(HttpClient, CredentialsStayWithTheirOrigin) {
    // The handler needs the port, which is known only once the server exists. It is captured by
    // reference and filled in before the first request goes out.
    uint16_t port = 0;
    LoopbackServer server([&](const std::string& head) {
        std::string path = request_path(head);
        std::string origin = "http://127.0.0.1:" + std::to_string(port);
        if (path == "/same") return "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + origin + "/end\r\nContent-Length: 0\r\n\r\n";
        if (path == "/other") {
            return "HTTP/1.1 302 Found\r\nLocation: http://localhost:" + std::to_string(port) +
                   "/end\r\nContent-Length: 0\r\n\r\n";
        }
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    port = server.port();
    HttpHeaderList credentials{{"Authorization", "Bearer t"}, {"Cookie", "c=1"}, {"X-Api-Key", "k"},
                               {"Proxy-Authorization", "p"}, {"api-key", "a"}, {"X-Kept", "1"}};
    ASSERT_TRUE(get(server.url("/same"), credentials));
    ASSERT_TRUE(get(server.url("/other"), credentials));
    auto heads = server.heads();
    // Each get() makes two connections, so the heads are /same, /end, /other, /end, and indexes 1
    // and 3 are the requests after a redirect.
    ASSERT_EQ(heads.size(), 4u);
    // The search is case-sensitive, so "api-key:" cannot be satisfied by the "X-Api-Key:" line.
    for (std::string_view name : {"Authorization:", "Cookie:", "X-Api-Key:", "Proxy-Authorization:", "api-key:"}) {
        EXPECT_NE(heads[1].find(name), std::string::npos) << "same origin keeps " << name;
        EXPECT_EQ(heads[3].find(name), std::string::npos) << "other origin drops " << name;
    }
    EXPECT_NE(heads[3].find("X-Kept: 1"), std::string::npos);
    // The Host header has to name the new origin and not the one first asked.
    EXPECT_NE(heads[3].find("Host: localhost:"), std::string::npos);
}

TEST(HttpClient, RedirectGuardEndsTheRequest) {
    LoopbackServer server([](const std::string& head) {
        if (request_path(head) == "/start") return std::string("HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n");
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    HttpClient client;
    std::vector<std::string> asked;
    // A text returned from the guard ends the request and becomes its error.
    client.redirect_guard = [&](std::string_view next) -> std::optional<std::string> {
        asked.emplace_back(next);
        return std::string("refused");
    };
    HttpRequest request;
    request.url = server.url("/start");
    auto sent = send_http_request(client, std::move(request));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "refused");
    ASSERT_EQ(asked.size(), 1u);
    // The server sent only "/next"; the guard is shown the full address it resolves to.
    EXPECT_EQ(asked[0], server.url("/next"));
    // One recorded head proves that the guard is asked before the next request is sent.
    EXPECT_EQ(server.heads().size(), 1u);
}

TEST(HttpClient, RedirectsOffReturnTheRedirect) {
    LoopbackServer server([](const std::string&) {
        return std::string("HTTP/1.1 301 Moved Permanently\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n");
    });
    HttpClient client;
    client.follow_redirects = false;
    HttpRequest request;
    request.url = server.url("/");
    auto sent = send_http_request(client, std::move(request));
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(sent->status(), 301);
    // The server wrote "Location", but header names of a response are reported in lower case.
    EXPECT_EQ(sent->headers().front(), (std::pair<std::string, std::string>{"location", "/x"}));
}

TEST(HttpClient, HeadersAreCheckedBeforeAnythingIsSent) {
    HttpRequest request;
    auto bad_name = apply_request_headers(request, {{"X-A", "1"}, {"bad name", "v"}}, "HTTP request");
    ASSERT_FALSE(bad_name);
    EXPECT_EQ(bad_name.error(), "HTTP request failed: invalid header name: invalid HTTP header name");
    auto bad_value = apply_request_headers(request, {{"X-A", "line\nbreak"}}, "HTTP request");
    ASSERT_FALSE(bad_value);
    EXPECT_EQ(bad_value.error(), "HTTP request failed: invalid header value: failed to parse header value");
    HttpRequest twice;
    // A repeated name is not merged or replaced, and a tab is a legal character in a value, so all
    // three entries remain.
    ASSERT_TRUE(apply_request_headers(twice, {{"X-A", "1"}, {"X-A", "2"}, {"X-T", "tab\there"}}, "HTTP request"));
    EXPECT_EQ(twice.headers.size(), 3u);

    LoopbackServer server([](const std::string&) { return std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"); });
    // get() fills the header list directly and does not go through apply_request_headers, so the
    // sending function has to refuse the line break itself.
    auto smuggled = get(server.url("/"), {{"X-A", "1\r\nX-Injected: 1"}});
    ASSERT_FALSE(smuggled);
    HttpClient client;
    HttpRequest bad_method;
    // A line break in the method would end the request line early and let the caller write the
    // rest of the head.
    bad_method.method = "GET /x HTTP/1.1\r\n";
    bad_method.url = server.url("/");
    EXPECT_FALSE(send_http_request(client, std::move(bad_method)));
    EXPECT_TRUE(server.heads().empty());
}

TEST(HttpClient, HeadersOfTheFinalResponseInArrivalOrder) {
    LoopbackServer server([](const std::string&) {
        return std::string(
            "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
            "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nX-Odd: caf\xe9\r\nSET-COOKIE:   b=2  \r\nContent-Length: 0\r\n\r\n");
    });
    auto sent = get(server.url("/"));
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(sent->status(), 200);
    // The Link of the interim 103 answer is missing, names are in lower case and the spaces around
    // "b=2" are gone. The two cookies stay separate entries, and the byte 0xe9 passes through
    // although it is not valid UTF-8 there.
    HttpHeaderList expected{{"set-cookie", "a=1"}, {"x-odd", "caf\xe9"}, {"set-cookie", "b=2"}, {"content-length", "0"}};
    EXPECT_EQ(sent->headers(), expected);
    // A declared length of zero is a value, unlike the absent length of a response without
    // Content-Length.
    EXPECT_EQ(sent->declared_length(), 0u);
}

TEST(HttpClient, StatusText) {
    EXPECT_EQ(http_status_text(200), "200 OK");
    EXPECT_EQ(http_status_text(404), "404 Not Found");
    EXPECT_EQ(http_status_text(418), "418 I'm a teapot");
    // A code without a known reason phrase gets a placeholder and not an error, even at 799,
    // beyond the usual classes.
    EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
    EXPECT_EQ(http_status_text(799), "799 <unknown status code>");
}

}  // namespace
}  // namespace zorv
