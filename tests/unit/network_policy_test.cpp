// The policy's readings and the classifier; resolution and the end-to-end
// refusals are covered by the natives_policy cases.
#include "net/network_policy.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace zorv;

namespace {

IpAddress ip(const char* text) {
    IpAddress out;
    if (inet_pton(AF_INET, text, out.bytes.data()) == 1) return out;
    out.v6 = true;
    EXPECT_EQ(inet_pton(AF_INET6, text, out.bytes.data()), 1) << text;
    return out;
}

// Null removes the variable, while "" sets it to an empty value; the tables below test the two
// separately.
void set_or_unset(const char* name, const char* value) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
}

}  // namespace

TEST(NetworkPolicy, ReadsThePolicyVariable) {
    struct Case {
        const char* value;
        bool deny;
    };
    // Case and surrounding blanks do not matter, and a hyphen counts as an underscore: "
    // Deny-Private " reads as deny_private. Unset, empty and blank values all mean that nothing is
    // denied.
    const Case cases[] = {{nullptr, false},         {"", false},     {"  \t", false},
                          {" Deny-Private ", true}, {"STRICT", true}, {"Permissive", false},
                          {"allow-all", false},     {"deny_private", true}};
    for (const auto& c : cases) {
        set_or_unset("ZORV_NET_DESTINATION_POLICY", c.value);
        auto policy = destination_policy_from_env();
        ASSERT_TRUE(policy) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(*policy == NetworkDestinationPolicy::DenyPrivate, c.deny) << (c.value ? c.value : "(unset)");
    }
    ::setenv("ZORV_NET_DESTINATION_POLICY", " Deny ", 1);
    auto bad = destination_policy_from_env();
    ASSERT_FALSE(bad);
    // An unknown word is an error and does not fall back to a default. The message quotes the
    // value as it was set, blanks and capitals included.
    EXPECT_EQ(bad.error(),
              "Invalid ZORV_NET_DESTINATION_POLICY value ' Deny '; expected one of: allow_all, deny_private");
    ::unsetenv("ZORV_NET_DESTINATION_POLICY");
}

TEST(NetworkPolicy, ReadsTheOverride) {
    // Only 1, true, yes and on, in whatever case and with blanks around them, switch the override
    // on. Unlike the policy variable, an unknown word such as "enabled" raises no error and simply
    // counts as off.
    const std::pair<const char*, bool> cases[] = {{"TRUE", true}, {" yes ", true}, {"On", true}, {"1", true},
                                                  {"2", false},   {"y", false},    {"enabled", false},
                                                  {"", false},    {"0", false},    {nullptr, false}};
    for (const auto& [value, allows] : cases) {
        set_or_unset("ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS", value);
        EXPECT_EQ(allow_private_network_destinations(), allows) << (value ? value : "(unset)");
    }
    ::unsetenv("ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS");
}

TEST(NetworkPolicy, ClassifiesAddresses) {
    const std::pair<const char*, bool> cases[] = {
        {"0.0.0.0", true},         {"0.0.0.1", false},        {"10.255.0.1", true},
        {"127.8.9.10", true},      {"169.254.169.254", true}, {"172.16.0.1", true},
        {"172.31.255.255", true},  {"172.32.0.1", false},     {"192.168.1.1", true},
        {"224.0.0.1", true},       {"239.255.255.255", true}, {"240.0.0.1", false},
        {"100.64.0.1", false},     {"192.0.0.8", false},      {"198.18.0.1", false},
        {"255.255.255.255", false}, {"8.8.8.8", false},
        {"::", true},              {"::1", true},             {"::2", false},
        {"fc00::1", true},         {"fdff::1", true},         {"fe80::1", true},
        {"febf::1", true},         {"fec0::1", false},        {"ff02::1", true},
        {"::ffff:127.0.0.1", true}, {"::ffff:10.1.2.3", true}, {"::ffff:8.8.8.8", false},
        {"::127.0.0.1", false},    {"64:ff9b::a00:1", false}, {"2002:a00:1::", false},
        {"2001:db8::1", false},
    };
    for (const auto& [text, blocked] : cases) EXPECT_EQ(is_blocked_destination_ip(ip(text)), blocked) << text;
}

TEST(NetworkPolicy, FormatsAddresses) {
    const std::pair<const char*, const char*> cases[] = {
        {"10.0.0.5", "10.0.0.5"},
        {"2001:0DB8:0:0:0:0:0:1", "2001:db8::1"},
        {"2001:db8:0:1:0:0:0:0", "2001:db8:0:1::"},
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
        {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
        {"::", "::"},
        {"::ffff:127.0.0.1", "::ffff:127.0.0.1"},
        {"::127.0.0.1", "::7f00:1"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(format_ip_address(ip(in)), out) << in;
}

TEST(NetworkPolicy, ListsBlockedAddressesSortedOnce) {
    std::vector<SocketAddress> addrs = {{ip("::1"), 80},  {ip("10.0.0.5"), 80}, {ip("8.8.8.8"), 80},
                                        {ip("10.0.0.5"), 81}, {ip("127.0.0.1"), 80}, {ip("::ffff:10.0.0.1"), 80}};
    auto refused = reject_blocked_socket_addrs(addrs, "udp_send_to");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "udp_send_to blocked by outbound destination policy 'deny_private' (resolved to blocked addresses: "
              "10.0.0.5, 127.0.0.1, ::1, ::ffff:10.0.0.1). Set ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS=1 to allow "
              "trusted local/private destinations.");
    EXPECT_TRUE(reject_blocked_socket_addrs({{ip("8.8.8.8"), 80}}, "x"));
    // An empty list holds nothing blocked and so passes.
    EXPECT_TRUE(reject_blocked_socket_addrs({}, "x"));
}

// The port comes before the policy; an unresolvable name passes when
// nothing is denied and fails with the resolver's message when it is.
TEST(NetworkPolicy, ChecksSocketDestinations) {
    ::setenv("ZORV_NET_DESTINATION_POLICY", "deny", 1);
    // 0 and 65536 lie just outside the range 1-65535. The message is about the port even though
    // the policy value set above is not an accepted word.
    for (int64_t port : {0, 65536, -1}) {
        auto refused = check_socket_destination("example.invalid", port, "tcp_connect");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "tcp_connect failed: destination port must be 1-65535");
    }
    EXPECT_FALSE(check_socket_destination("example.invalid", 80, "tcp_connect"));
    ::unsetenv("ZORV_NET_DESTINATION_POLICY");
    EXPECT_TRUE(check_socket_destination("name.invalid", 80, "tcp_connect"));
    ::setenv("ZORV_NET_DESTINATION_POLICY", "deny_private", 1);
    auto unresolved = check_socket_destination("name.invalid", 80, "tcp_connect");
    ASSERT_FALSE(unresolved);
    // Only the start is compared, since the text after it comes from the system's resolver and
    // differs between platforms.
    EXPECT_EQ(unresolved.error().rfind("Failed to resolve network destination 'name.invalid:80': ", 0), 0u);
    // The length is given because a string_view made from the bare literal would end at the NUL:
    // 12 characters of address, the NUL and the x make 14.
    auto nul = check_socket_destination(std::string_view("198.51.100.7\0x", 14), 80, "tcp_connect");
    ASSERT_FALSE(nul);
    using namespace std::string_literals;
    // The s suffix keeps the embedded NUL in the expected string; a plain literal would be cut off
    // there.
    EXPECT_EQ(nul.error(), "Failed to resolve network destination '198.51.100.7\0x:80': host contains a NUL byte"s);
    auto literal = check_socket_destination("::ffff:127.0.0.1", 443, "tls_connect");
    ASSERT_FALSE(literal);
    EXPECT_NE(literal.error().find("(resolved to blocked addresses: ::ffff:127.0.0.1)"), std::string::npos);
    ::unsetenv("ZORV_NET_DESTINATION_POLICY");
}

// What the command line recorded outlives the script's own environment
// changes; the operator's override recorded beside it relaxes it.
TEST(NetworkPolicy, RecordedDemandOutlivesTheEnvironment) {
    ::unsetenv("ZORV_NET_DESTINATION_POLICY");
    ::setenv("ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS", "1", 1);
    // The first member is the recorded demand, the second the override text recorded with it. Here
    // no override was recorded, so the one set in the environment does not lift the demand.
    record_run_destination_policy({true, std::nullopt});
    EXPECT_EQ(private_destinations_denied().value(), true);
    // Now the override is part of the record and is read like the variable, blanks ignored. It
    // holds although the environment variable is gone.
    record_run_destination_policy({true, std::string(" yes")});
    ::unsetenv("ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS");
    EXPECT_EQ(private_destinations_denied().value(), false);
    // The environment may still tighten it.
    ::setenv("ZORV_NET_DESTINATION_POLICY", "strict", 1);
    EXPECT_EQ(private_destinations_denied().value(), true);
    // The record lasts beyond this test, so it is reset to empty; otherwise later tests in the
    // same process would see its values.
    record_run_destination_policy({});
    ::unsetenv("ZORV_NET_DESTINATION_POLICY");
    EXPECT_EQ(private_destinations_denied().value(), false);
}

TEST(NetworkPolicy, ChecksUrls) {
    // Scheme and syntax errors must read the same under both policies. Keep deny_private last: the
    // checks after the loop rely on the value its final pass leaves set.
    for (const char* policy : {"allow_all", "deny_private"}) {
        ::setenv("ZORV_NET_DESTINATION_POLICY", policy, 1);
        auto ftp = check_http_url_destination("FTP://example.com/x", "HTTP GET");
        ASSERT_FALSE(ftp);
        EXPECT_EQ(ftp.error(), "HTTP GET failed: unsupported URL scheme 'ftp'; expected http or https");
        auto invalid = check_http_url_destination("http://[::1/", "HTTP POST");
        ASSERT_FALSE(invalid);
        EXPECT_EQ(invalid.error(), "HTTP POST failed: invalid URL 'http://[::1/': invalid IPv6 address");
    }
    auto loopback = check_http_url_destination("HTTP://[::1]:8080/x", "HTTP DELETE");
    ASSERT_FALSE(loopback);
    EXPECT_EQ(loopback.error(),
              "HTTP DELETE blocked by outbound destination policy 'deny_private' (resolved to blocked addresses: "
              "::1). Set ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS=1 to allow trusted local/private destinations.");
    // The host is read in the old numeric notation: 0177 is octal for 127, and the last part fills
    // the remaining three bytes, giving 127.0.0.1.
    auto octal = check_http_url_destination("http://0177.1/", "HTTP GET");
    ASSERT_FALSE(octal);
    EXPECT_NE(octal.error().find("(resolved to blocked addresses: 127.0.0.1)"), std::string::npos);
    EXPECT_TRUE(check_http_url_destination("HTTPS://198.51.100.7/", "HTTP GET"));
    ::unsetenv("ZORV_NET_DESTINATION_POLICY");

    // The policy variable is unset by now, so this check refuses a blocked literal host whatever
    // the environment says.
    auto literal = check_url_literal_host("http://127.0.0.1:8000/");
    ASSERT_FALSE(literal);
    EXPECT_EQ(literal.error(), "HTTP request blocked by outbound destination policy 'deny_private'");
    EXPECT_FALSE(check_url_literal_host("http://[::ffff:a00:1]/"));
    // A name passes because only literal addresses are judged here; localhost is not resolved.
    EXPECT_TRUE(check_url_literal_host("http://localhost/"));
    // The host would be refused as well, but the scheme is checked first and decides the message.
    auto scheme = check_url_literal_host("gopher://127.0.0.1/");
    ASSERT_FALSE(scheme);
    EXPECT_EQ(scheme.error(), "HTTP request failed: unsupported URL scheme 'gopher'; expected http or https");
}
