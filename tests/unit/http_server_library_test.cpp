/*
 * Drives the HTTP server library through loopback connections and compares the exact bytes it
 * writes. A test binds a server to a free port, sends raw request text with Client, takes the
 * parsed request from receive(), reads its body if needed and hands the request back with an
 * answer. Answering consumes the request, and whether the connection then stays open depends on
 * the version, the headers and how much of the body was read. Client reads until the server
 * closes, so a test that reads answers must bring the connection to an end. Other tests cover TLS,
 * worker threads and the texts of bind errors.
 */
#include "http_server/library.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorv {
namespace {

using namespace std::chrono_literals;

// A blocking loopback client: sends raw bytes, reads until the server closes.
class Client {
public:
    explicit Client(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        // Not a fatal assertion, because those return from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~Client() { ::close(fd_); }

    // One call may take only part of the bytes, so the rest is sent in further rounds.
    // MSG_NOSIGNAL turns a connection closed by the server into a failed assertion here; otherwise
    // SIGPIPE would end the test program.
    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }
    // Ends only the sending side: the server sees the end of the stream, while its answer can
    // still be read.
    void shutdown_write() { ::shutdown(fd_, SHUT_WR); }
    int fd() const { return fd_; }

    // Everything until end of stream (or 10 s of silence).
    std::string read_all() {
        std::string out;
        char buffer[4096];
        for (;;) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 10000) <= 0) break;
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }

private:
    int fd_ = -1;
};

// Port 0 lets the kernel choose, so tests ask http_server_port for the real one. A failed bind
// gives null, which callers must check before they use the handle.
std::shared_ptr<HttpServerHandle> bind_loopback(HttpServerSettings settings = {}) {
    auto server = http_server_bind("127.0.0.1:0", settings);
    EXPECT_TRUE(server.ok()) << (server.ok() ? "" : server.error());
    return server.ok() ? server.value() : nullptr;
}

// Waits up to 200 times 50 ms, about 10 seconds, and returns as soon as a request is there. After
// that it records a failure and returns null, so callers assert on the result.
HttpServerRequestPtr receive(HttpServerHandle& server) {
    for (int i = 0; i < 200; ++i) {
        auto received = http_server_receive(server, 50ms);
        EXPECT_FALSE(received.error);
        if (received.request) return std::move(received.request);
    }
    ADD_FAILURE() << "no request arrived";
    return nullptr;
}

// Zero bytes mean the end of the body. A read error fails the test and returns what was collected
// so far, so the loop ends either way.
std::string read_body(HttpServerRequest& request) {
    auto reader = http_request_body_reader(request);
    std::string body;
    uint8_t buffer[3];  // small on purpose: many reads per body
    for (;;) {
        auto got = reader(buffer);
        EXPECT_TRUE(got.ok());
        if (!got.ok() || *got == 0) return body;
        body.append(reinterpret_cast<char*>(buffer), *got);
    }
}

// The Date header varies; everything else of an answer is compared whole.
std::string without_date(std::string wire) {
    // Removes from "Date: " through its line end; the + 2 takes the CR LF along. The loop goes on
    // because one connection can carry several answers, each with its own Date.
    for (size_t at; (at = wire.find("Date: ")) != std::string::npos;) wire.erase(at, wire.find("\r\n", at) + 2 - at);
    return wire;
}

TEST(HttpServerLibrary, PipelinedRequestsWithBodiesAreReadAndAnswered) {
    auto server = bind_loopback();
    ASSERT_TRUE(server);
    Client client(http_server_port(*server));
    // Both requests go out in one write before either is answered, so the server must keep the
    // bytes of the second while the first is handled.
    client.send(
        "POST /items?x=1 HTTP/1.1\r\nHost: a\r\nX-Case: MiXed\r\nContent-Length: 11\r\n\r\nhello world"
        "PUT /chunked HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
        "4\r\nabcd\r\n3\r\nefg\r\n0\r\n\r\n");

    auto first = receive(*server);
    ASSERT_TRUE(first);
    EXPECT_EQ(http_request_method(*first), "POST");
    EXPECT_EQ(http_request_target(*first), "/items?x=1");
    EXPECT_EQ(http_request_version(*first), "HTTP/1.1");
    EXPECT_EQ(http_request_declared_length(*first), 11u);
    EXPECT_FALSE(http_request_is_tls(*first));
    HttpServerHeaderList expected{{"Host", "a"}, {"X-Case", "MiXed"}, {"Content-Length", "11"}};
    // Names and values keep the case and order in which they were sent.
    EXPECT_EQ(http_request_headers(*first), expected);
    auto peer = http_request_peer(*first);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->ip, "127.0.0.1");
    EXPECT_FALSE(peer->ipv6);
    EXPECT_EQ(read_body(*first), "hello world");
    auto text = http_response_from_text("hi");
    text.status = 201;
    text.headers.emplace_back("Content-Length", "999");  // the library's own
    text.headers.emplace_back("X-Bad", "a\r\nInjected: 1");
    text.headers.emplace_back("Bad Name", "v");
    // The call succeeds despite the three added headers. The answer below has the real length 2
    // and not 999, and neither of the malformed entries.
    EXPECT_TRUE(http_respond(std::move(first), text).ok());

    auto second = receive(*server);
    ASSERT_TRUE(second);
    EXPECT_EQ(http_request_method(*second), "PUT");
    // A chunked body has no length known in advance. The chunks of 4 and 3 bytes are read as one
    // text without their framing.
    EXPECT_FALSE(http_request_declared_length(*second));
    EXPECT_EQ(read_body(*second), "abcdefg");
    std::string streamed = "streamed body";
    size_t offset = 0;
    auto pull = [&](std::span<uint8_t> buffer) -> Result<size_t, int> {
        // Gives at most 5 bytes at a time, so the 13 bytes come as 5, 5 and 3, and the next call
        // returns 0 to end the body. Each piece shows up as a chunk of its own in the expected
        // bytes.
        size_t n = std::min<size_t>({buffer.size(), 5, streamed.size() - offset});
        std::copy_n(streamed.data() + offset, n, buffer.data());
        offset += n;
        return n;
    };
    // No length is given, so for an HTTP/1.1 request the body goes out chunked.
    EXPECT_TRUE(http_respond_streamed(std::move(second), 200, {{"X-Trace", "t"}}, std::nullopt, pull).ok());

    EXPECT_EQ(without_date(client.read_all()),
              "HTTP/1.1 201 Created\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: 2\r\n\r\nhi"
              "HTTP/1.1 200 OK\r\nX-Trace: t\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
              "5\r\nstrea\r\n5\r\nmed b\r\n3\r\nody\r\n0\r\n\r\n");
}

// One request per row, answered by `answer`; the whole wire answer is compared.
TEST(HttpServerLibrary, AnswersFollowMethodVersionAndLength) {
    struct Case {
        std::string request;
        std::function<void(HttpServerRequestPtr)> answer;
        std::string expected;
    };
    auto text = [](std::string body) {
        // The body is captured by copy because the returned function is stored in a row and runs
        // long after this call.
        return [body](HttpServerRequestPtr request) { http_respond(std::move(request), http_response_from_text(body)); };
    };
    auto sized = [](std::string body) {
        return [body](HttpServerRequestPtr request) {
            size_t offset = 0;
            // The pull function refers to locals of this lambda, so it may run only until
            // http_respond_streamed returns.
            http_respond_streamed(std::move(request), 200, {}, body.size(), [&](std::span<uint8_t> buffer) {
                size_t n = std::min(buffer.size(), body.size() - offset);
                std::copy_n(body.data() + offset, n, buffer.data());
                offset += n;
                return Result<size_t, int>(n);
            });
        };
    };
    // HEAD reports the length 12 but sends no body. A request destroyed without an answer gets a
    // 500 from the library, which is why the handler of /dropped does nothing. Every expected
    // answer carries Connection: close, and that is what lets read_all() finish.
    std::vector<Case> cases{
        {"HEAD /h HTTP/1.1\r\nConnection: close\r\n\r\n", text("twelve bytes"),
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: 12\r\nConnection: close\r\n\r\n"},
        {"GET /old HTTP/1.0\r\n\r\n", text("ten"),
         "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: 3\r\nConnection: close\r\n\r\nten"},
        {"GET /s HTTP/1.1\r\nConnection: close\r\n\r\n", sized("0123456789"),
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n0123456789"},
        {"GET /s HTTP/1.0\r\n\r\n",
         [](HttpServerRequestPtr request) {
             // HTTP/1.0 has no chunked encoding, so a body of unknown length goes out bare and the
             // close marks its end.
             bool given = false;
             http_respond_streamed(std::move(request), 200, {}, std::nullopt, [&](std::span<uint8_t> buffer) {
                 if (given) return Result<size_t, int>(size_t{0});
                 given = true;
                 buffer[0] = 'x';
                 return Result<size_t, int>(size_t{1});
             });
         },
         "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\nx"},
        {"GET /dropped HTTP/1.1\r\n\r\n", [](HttpServerRequestPtr) {},
         "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: 21\r\n"
         "Connection: close\r\n\r\nInternal Server Error"},
        {"BREW /pot HTTP/1.1\r\nConnection: close\r\n\r\n",
         [](HttpServerRequestPtr request) {
             // A method the library need not know is passed on as text. The 204 answer carries no
             // Content-Length, since that status has no body.
             EXPECT_EQ(http_request_method(*request), "BREW");
             HttpServerResponse response;
             response.status = 204;
             http_respond(std::move(request), response);
         },
         "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"},
    };
    auto server = bind_loopback();
    ASSERT_TRUE(server);
    for (const auto& row : cases) {
        // A new connection per row keeps one row's close from affecting the next.
        Client client(http_server_port(*server));
        client.send(row.request);
        auto request = receive(*server);
        ASSERT_TRUE(request) << row.request;
        row.answer(std::move(request));
        EXPECT_EQ(without_date(client.read_all()), row.expected) << row.request;
    }
}

TEST(HttpServerLibrary, MalformedHeadsAreRefusedWithoutReachingTheCaller) {
    auto server = bind_loopback();
    ASSERT_TRUE(server);
    // In turn: a header line without a colon, a request line without a version, and two lengths
    // that contradict each other, which would leave the end of the body unclear.
    for (std::string head : {"GET / HTTP/1.1\r\nBad Header\r\n\r\n", "GET /\r\n\r\n",
                             "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n"}) {
        Client client(http_server_port(*server));
        client.send(head);
        // The answer arrives although receive() was never called. It is compared without removing
        // a date, so these refusals carry no Date header.
        EXPECT_EQ(client.read_all(),
                  "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: 11\r\n"
                  "Connection: close\r\n\r\nBad Request")
            << head;
    }
    // A short wait is enough: the refusals have all been read by now, so a request passed on by
    // mistake would already be queued.
    auto received = http_server_receive(*server, 10ms);
    EXPECT_FALSE(received.request);
    EXPECT_FALSE(received.error);
}

TEST(HttpServerLibrary, SlowAndShortBodiesFailTheReadButCanStillBeAnswered) {
    HttpServerSettings settings;
    // Short enough for the silent client to run into it quickly; the error checked below is
    // ETIMEDOUT.
    settings.read_timeout = 100ms;
    auto server = bind_loopback(settings);
    ASSERT_TRUE(server);
    // The first round leaves the connection open and silent, the second ends the sending side.
    // Both send 4 of the 10 declared bytes.
    for (bool close_early : {false, true}) {
        Client client(http_server_port(*server));
        client.send("POST /slow HTTP/1.1\r\nContent-Length: 10\r\n\r\nabcd");
        if (close_early) client.shutdown_write();
        auto request = receive(*server);
        ASSERT_TRUE(request);
        auto reader = http_request_body_reader(*request);
        uint8_t buffer[64];
        auto got = reader(buffer);
        ASSERT_TRUE(got.ok());
        // The reader hands over what has arrived and does not wait to fill the 64 bytes; only the
        // next read fails.
        EXPECT_EQ(*got, 4u);
        got = reader(buffer);
        ASSERT_FALSE(got.ok());
        if (close_early) {
            // A body cut off by the client must be distinguishable from one that is merely slow.
            EXPECT_NE(got.error(), ETIMEDOUT);
        } else {
            EXPECT_EQ(got.error(), ETIMEDOUT);
        }
        auto answer = http_response_from_text("late");
        answer.status = 408;
        http_respond(std::move(request), answer);
        // The request did not ask for a close, but six bytes of its body never came, so the
        // connection cannot carry another request.
        EXPECT_EQ(without_date(client.read_all()),
                  "HTTP/1.1 408 Request Timeout\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: 4\r\n"
                  "Connection: close\r\n\r\nlate");
    }
}

TEST(HttpServerLibrary, ClosingKeepsHandedOutRequestsAnswerable) {
    auto server = bind_loopback();
    ASSERT_TRUE(server);
    uint16_t port = http_server_port(*server);
    // One connection that never sends anything and one with a request in hand, to see both treated
    // differently when the server goes.
    Client idle(port);
    Client busy(port);
    busy.send("GET /late HTTP/1.1\r\n\r\n");
    auto request = receive(*server);
    ASSERT_TRUE(request);
    server.reset();  // the last handle: stops accepting, closes the idle connection
    // The idle client sees a plain end of stream, with no error answer before it.
    EXPECT_EQ(idle.read_all(), "");
    http_respond(std::move(request), http_response_from_text("still"));
    // An HTTP/1.1 connection would normally stay open after this; the close is announced because
    // the server has stopped.
    EXPECT_EQ(without_date(busy.read_all()),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: 5\r\n"
              "Connection: close\r\n\r\nstill");
}

TEST(HttpServerLibrary, UnreadBodiesAreSkippedWhenShortElseTheConnectionCloses) {
    auto server = bind_loopback();
    ASSERT_TRUE(server);
    Client client(http_server_port(*server));
    std::string large(70000, 'x');
    // The 5-byte body "skipd" runs straight into the next request. If it were not skipped, parsing
    // would resume at "skipdGET" instead of "GET /b".
    client.send("POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nskipdGET /b HTTP/1.1\r\n\r\n");
    auto first = receive(*server);
    ASSERT_TRUE(first);
    http_respond(std::move(first), http_response_from_text("a"));
    auto second = receive(*server);
    ASSERT_TRUE(second);
    EXPECT_EQ(http_request_target(*second), "/b");
    // Sent while the second request is still unanswered. Its 70000 body bytes are left unread
    // later, and the library then closes the connection instead of reading past them.
    client.send("POST /c HTTP/1.1\r\nContent-Length: 70000\r\n\r\n" + large);
    http_respond(std::move(second), http_response_from_text("b"));
    auto third = receive(*server);
    ASSERT_TRUE(third);
    http_respond(std::move(third), http_response_from_text("c"));
    EXPECT_EQ(without_date(client.read_all()),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: 1\r\n\r\na"
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: 1\r\n\r\nb"
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: 1\r\n"
              "Connection: close\r\n\r\nc");
}

// A self-signed certificate and its key, as PEM texts.
HttpServerTls make_certificate() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from now for 3600 seconds. The certificate is made anew on each call, so no stored
    // file can expire.
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                               0);
    X509_set_issuer_name(certificate, name);
    // Signing comes last because the signature covers the fields set above; a later change would
    // make it invalid.
    X509_sign(certificate, key, EVP_sha256());
    // The memory belongs to the BIO, so the text is copied into a string before the BIO is freed.
    auto pem = [](auto write) {
        BIO* bio = BIO_new(BIO_s_mem());
        write(bio);
        char* data = nullptr;
        long length = BIO_get_mem_data(bio, &data);
        std::string text(data, static_cast<size_t>(length));
        BIO_free(bio);
        return text;
    };
    HttpServerTls tls;
    tls.certificate_pem = pem([&](BIO* bio) { PEM_write_bio_X509(bio, certificate); });
    // With no cipher given, the key is written unencrypted, so no passphrase is needed to load it.
    tls.private_key_pem = pem([&](BIO* bio) { PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
    X509_free(certificate);
    // The certificate holds its own reference to the key, so both are released separately.
    EVP_PKEY_free(key);
    return tls;
}

TEST(HttpServerLibrary, ServesTlsOnACallersSocket) {
    // Bound and listening before it is handed over; the server takes the socket as it is and
    // reports the port the kernel chose.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    HttpServerSettings settings;
    settings.tls = make_certificate();
    auto server = http_server_from_socket(listener, settings);
    ASSERT_TRUE(server.ok()) << server.error();
    Client client(http_server_port(**server));

    // The handshake and reads below block this thread, so the request is received and answered on
    // another one.
    std::thread answering([&] {
        auto request = receive(**server);
        ASSERT_TRUE(request);
        EXPECT_TRUE(http_request_is_tls(*request));
        EXPECT_EQ(read_body(*request), "sec");
        http_respond(std::move(request), http_response_from_text("secret"));
    });
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* tls = SSL_new(context);
    SSL_set_fd(tls, client.fd());
    // An OpenSSL client context does not verify the peer unless told to, so the self-signed
    // certificate is accepted.
    ASSERT_EQ(SSL_connect(tls), 1);
    EXPECT_GE(SSL_version(tls), TLS1_2_VERSION);
    std::string request = "POST /s HTTP/1.1\r\nConnection: close\r\nContent-Length: 3\r\n\r\nsec";
    ASSERT_EQ(SSL_write(tls, request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
    std::string answer;
    char buffer[1024];
    // The request asks for a close, so SSL_read stops returning data once the whole answer has
    // come.
    for (int n; (n = SSL_read(tls, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    answering.join();
    // SSL_set_fd leaves the descriptor with its owner, so freeing this does not close the socket;
    // Client does that.
    SSL_free(tls);
    SSL_CTX_free(context);
    EXPECT_EQ(without_date(answer),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: 6\r\n"
              "Connection: close\r\n\r\nsecret");
}

// Work never waits for other work: each piece runs at once on a thread of
// its own, here all of them blocked together until the last has started.
TEST(HttpServerLibrary, WorkersRunAtOnceEvenWhenOthersAreBusy) {
    for (int round = 0; round < 2; ++round) {  // the second round reuses threads
        constexpr int kWorkers = 8;
        std::mutex mutex;
        std::condition_variable all_started;
        int started = 0;
        int finished = 0;
        for (int i = 0; i < kWorkers; ++i) {
            // If a piece were queued behind the busy ones, started would never reach 8 and none
            // could finish. Waiting releases the mutex, which lets the others get in and count
            // themselves.
            ASSERT_TRUE(http_server_start_worker([&] {
                std::unique_lock lock(mutex);
                ++started;
                all_started.notify_all();
                all_started.wait(lock, [&] { return started == kWorkers; });
                ++finished;
                // Notified with the lock held, so the test cannot see the last count and leave the
                // round, destroying these locals, before the call is done.
                all_started.notify_all();
            }));
        }
        std::unique_lock lock(mutex);
        // The time limit turns a stuck worker into a failed check instead of an endless wait.
        EXPECT_TRUE(all_started.wait_for(lock, 10s, [&] { return finished == kWorkers; }));
    }
}

TEST(HttpServerLibrary, BindFailuresAreTexts) {
    auto first = bind_loopback();
    ASSERT_TRUE(first);
    // The first server still holds this port, so the address is certain to be in use.
    std::string taken = "127.0.0.1:" + std::to_string(http_server_port(*first));
    // Address reuse covers connections lingering after a close, not a port
    // someone listens on.
    auto second = http_server_bind(taken, {});
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "Address already in use");
    // An address without a port is refused and no default is filled in.
    EXPECT_FALSE(http_server_bind("127.0.0.1", {}).ok());
    HttpServerSettings tls;
    // Neither text is PEM, and the fault shows at bind time and not at the first handshake. The
    // message has to say that the certificate is the problem.
    tls.tls = HttpServerTls{"not a certificate", "not a key"};
    auto refused = http_server_bind("127.0.0.1:0", tls);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("TLS certificate"), std::string::npos);
}

}  // namespace
}  // namespace zorv
