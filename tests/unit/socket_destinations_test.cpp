// What scripts cannot reach of the socket layer: connect_tcp_checked's own
// refusal of the addresses it resolved (the natives refuse earlier, in
// check_socket_destination), and the host:port texts it takes apart.
#include "net/socket_destinations.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "net/socket_address.hpp"

using namespace zorv;

namespace {

// A loopback listener on a free port, non-blocking so a check for a
// connection that never came returns at once.
struct Listener {
    SocketFd socket;
    uint16_t port = 0;
    Listener() {
        // Port 0, left by the zeroed address, lets the system choose a free port, which
        // getsockname then reads back. The system completes connections for a listening socket by
        // itself, so a client can connect before anything calls accept.
        socket.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(socket.get(), 8), 0);
        socklen_t length = sizeof address;
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    // Accepts and closes one waiting connection, so each call uses up what it reports. A false
    // answer relies on the socket being non-blocking.
    bool has_pending() const {
        int accepted = ::accept(socket.get(), nullptr, nullptr);
        if (accepted < 0) return false;
        ::close(accepted);
        return true;
    }
    std::string target() const { return "127.0.0.1:" + std::to_string(port); }
};

// Sets the policy variables for one scope. A null allow removes the variable, so an inherited
// relaxation cannot leak in. The destructor unsets both and does not restore earlier values.
struct PolicyEnv {
    PolicyEnv(const char* policy, const char* allow) {
        ::setenv("ZORV_NET_DESTINATION_POLICY", policy, 1);
        if (allow) ::setenv("ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS", allow, 1);
        else ::unsetenv("ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS");
    }
    ~PolicyEnv() {
        ::unsetenv("ZORV_NET_DESTINATION_POLICY");
        ::unsetenv("ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS");
    }
};

// Reads back whole seconds only; a fraction in tv_usec would go unnoticed.
int64_t timeout_seconds(int fd, int option) {
    timeval limit{};
    socklen_t length = sizeof limit;
    EXPECT_EQ(::getsockopt(fd, SOL_SOCKET, option, &limit, &length), 0);
    return limit.tv_sec;
}

}  // namespace

TEST(SocketDestinations, DenyPrivateRefusesBeforeAnyConnection) {
    Listener listener;
    PolicyEnv env("deny_private", nullptr);
    auto socket = connect_tcp_checked(listener.target(), "tls_connect");
    ASSERT_FALSE(socket);
    EXPECT_EQ(socket.error(),
              "tls_connect blocked by outbound destination policy 'deny_private' (resolved to blocked addresses: "
              "127.0.0.1). Set ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS=1 to allow trusted local/private destinations.");
    // The error text alone would not prove that no connection was made, so the listener is asked
    // as well.
    EXPECT_FALSE(listener.has_pending());
}

// The same policy and the same loopback target as in the refusal test, with only the override
// added.
TEST(SocketDestinations, OverrideConnectsWithThirtySecondTimeouts) {
    Listener listener;
    PolicyEnv env("deny_private", "1");
    auto socket = connect_tcp_checked(listener.target(), "tcp_connect");
    ASSERT_TRUE(socket) << socket.error();
    EXPECT_TRUE(listener.has_pending());
    EXPECT_EQ(timeout_seconds(socket->get(), SO_RCVTIMEO), 30);
    EXPECT_EQ(timeout_seconds(socket->get(), SO_SNDTIMEO), 30);
}

TEST(SocketDestinations, FailuresNameTheTargetOrTheText) {
    Listener listener;
    // Takes the address while the socket is open, then closes it, so that the port is known but
    // nothing listens on it. This case needs loopback to be permitted, or the refusal would come
    // before the connection is tried.
    std::string closed = listener.target();
    listener.socket.reset();
    struct Case {
        std::string target;
        std::string message;
    };
    // The remaining targets fail while the text is taken apart: no colon, a service name in place
    // of a number, and 65536, one more than a 16-bit port can hold.
    const Case cases[] = {
        {closed, "tcp_connect failed to connect to '" + closed + "': Connection refused (os error 111)"},
        {"127.0.0.1", "tcp_connect failed to resolve network destination: invalid socket address"},
        {"127.0.0.1:http", "tcp_connect failed to resolve network destination: invalid port value"},
        {"127.0.0.1:65536", "tcp_connect failed to resolve network destination: invalid port value"},
    };
    for (const Case& c : cases) {
        auto socket = connect_tcp_checked(c.target, "tcp_connect");
        ASSERT_FALSE(socket) << c.target;
        EXPECT_EQ(socket.error(), c.message);
    }
}

TEST(SocketDestinations, TargetsSplitAtTheLastColon) {
    auto v6 = resolve_socket_target("[::1]:8080");
    ASSERT_TRUE(v6) << v6.error();
    ASSERT_EQ(v6->size(), 1u);
    EXPECT_EQ(socket_address_text(v6->front()), "[::1]:8080");
    // Without brackets the text still splits into host ::1 and port 80, since only the last colon
    // counts. Printing the address adds the brackets.
    auto bare = resolve_socket_target("::1:80");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(socket_address_text(bare->front()), "[::1]:80");
}

TEST(SocketDestinations, UdpPortsAreCheckedFirst) {
    // The invalid policy shows the order of the checks. A bad port is reported without the policy
    // being mentioned, and only the valid port 9 gets as far as the policy error.
    PolicyEnv env("not a policy", nullptr);
    // The port arrives as a signed 64-bit number, so -1 and 65536 must be refused before
    // narrowing, which would turn them into 65535 and 0.
    for (int64_t port : {int64_t{0}, int64_t{65536}, int64_t{-1}}) {
        auto destination = resolve_udp_destination("127.0.0.1", port);
        ASSERT_FALSE(destination);
        EXPECT_EQ(destination.error(), "udp_send_to failed: destination port must be 1-65535");
    }
    auto refused = resolve_udp_destination("127.0.0.1", 9);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invalid ZORV_NET_DESTINATION_POLICY value 'not a policy'; expected one of: allow_all, deny_private");
}
