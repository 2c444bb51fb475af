// Heading slugs, and the private-address guard judged per range, through
// the resolver stub so no test depends on the machine's DNS.
#include <gtest/gtest.h>

#include "docgen/links.hpp"
#include "net/host_resolver.hpp"
#include "net/socket_address.hpp"

namespace zorv {
namespace {

// ASCII letters are lowercased, a run of other characters becomes one dash, and dashes at either
// end are dropped. In "v2.0 (beta)" the dot gives one dash, the space and parenthesis together
// give another, and the closing parenthesis gives none. Letters outside ASCII count as separators,
// so "Über uns" loses its first letter, and a heading without ASCII letters or digits gives an
// empty slug.
TEST(DocgenLinks, HeadingSlugs) {
    struct Case {
        const char* heading;
        const char* slug;
    };
    const Case cases[] = {
        {"Hello, World!", "hello-world"}, {"foo_bar", "foo-bar"},   {"Über uns", "ber-uns"},
        {"Quick Start!", "quick-start"},  {"--A--b--", "a-b"},     {"v2.0 (beta)", "v2-0-beta"},
        {"!!!", ""},                      {"", ""},               {"日本語 Docs", "docs"},
    };
    for (const auto& c : cases) EXPECT_EQ(heading_slug(c.heading), c.slug) << c.heading;
}

// Shared state between check_named_link, which fills it, and stub_resolver, a plain function that
// has no other way to receive the addresses.
std::vector<SocketAddress> stub_answer;

// Gives the same answer for any host except "nx.test", which fails to resolve. The addresses are
// copied first so that setting the port leaves stub_answer as it was.
Result<std::vector<SocketAddress>, std::string> stub_resolver(std::string_view host, uint16_t port) {
    if (host == "nx.test") return fail(std::string("no such host"));
    std::vector<SocketAddress> out = stub_answer;
    for (auto& addr : out) addr.port = port;
    return out;
}

// Construction installs the stub and keeps the resolver it replaced, and destruction puts that one
// back, also when an assertion leaves the test early. It must be a named local that outlives the
// last link check, since a temporary would restore the old resolver at once.
struct StubbedResolver {
    HostResolver previous = replace_host_resolver(stub_resolver);
    ~StubbedResolver() { replace_host_resolver(previous); }
};

// A bad literal records a failure and yields a default address, so a typo in a table does not read
// an empty optional.
IpAddress ip(const char* text) {
    auto parsed = parse_ip_literal(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(IpAddress{});
}

// One link to an allowlisted name that the stub resolves to `addresses`.
LinkValidationReport check_named_link(const char* url, std::vector<const char*> addresses) {
    // The vector outlives the call, so addresses from the previous case would otherwise be judged
    // again.
    stub_answer.clear();
    for (const char* text : addresses) stub_answer.push_back(SocketAddress{ip(text), 0});
    DocSymbol symbol;
    symbol.qualified_name = "ext";
    symbol.docs.lines = {"see [x](" + std::string(url) + ")"};
    LinkValidationOptions options;
    options.validate_external_links = true;
    // Both names are allowlisted so that the outcome depends on what they resolve to and not on
    // the list.
    options.external_link_allowlist = {"probe.test", "nx.test"};
    options.external_link_timeout_ms = 200;
    return validate_doc_links("/", {symbol}, options, 1024);
}

TEST(DocgenLinks, BlockedAddressRanges) {
    StubbedResolver stub;
    struct Case {
        const char* address;
        bool blocked;
    };
    const Case cases[] = {
        {"10.0.0.1", true},         {"11.0.0.1", false},        {"127.255.0.1", true},
        {"169.254.1.1", true},      {"169.255.0.1", false},     {"172.16.0.1", true},
        {"172.31.255.255", true},   {"172.32.0.1", false},      {"172.15.255.255", false},
        {"192.168.1.1", true},      {"192.169.0.1", false},     {"224.0.0.1", true},
        {"239.255.255.255", true},  {"240.0.0.1", false},       {"0.0.0.0", true},
        {"8.8.8.8", false},         {"::1", true},              {"::", true},
        {"::2", false},             {"fc00::1", true},          {"fdff::1", true},
        {"fe80::1", true},          {"febf::1", true},          {"fec0::1", false},
        {"ff02::1", true},          {"2001:db8::1", false},     {"::ffff:127.0.0.1", true},
        {"::ffff:10.1.2.3", true},  {"::ffff:8.8.8.8", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_blocked_link_address(ip(c.address)), c.blocked) << c.address;
        // An address that passes the guard could take the link check on to the network, so only
        // blocked ones go through the full validation.
        if (!c.blocked) continue;
        auto report = check_named_link("http://probe.test/x", {c.address});
        ASSERT_EQ(report.broken_links.size(), 1u) << c.address;
        EXPECT_EQ(report.broken_links[0].kind, BrokenLinkKind::ExternalPrivateAddress);
        EXPECT_EQ(report.broken_links[0].message,
                  "http://probe.test/x (host 'probe.test' resolves to blocked address(es): " +
                      format_ip_address(ip(c.address)) + ")");
    }
}

TEST(DocgenLinks, GuardListsEachBlockedAddressOnceInTextOrder) {
    StubbedResolver stub;
    auto report = check_named_link("http://PROBE.test:8080/x#top",
                                   {"8.8.8.8", "fe80::1", "10.0.0.1", "::ffff:127.0.0.1", "10.0.0.1"});
    ASSERT_EQ(report.broken_links.size(), 1u);
    EXPECT_EQ(report.broken_links[0].message,
              "http://probe.test:8080/x#top (host 'probe.test' resolves to blocked address(es): 10.0.0.1, "
              "::ffff:127.0.0.1, fe80::1)");
    EXPECT_EQ(report.broken_links[0].line, 1u);

    // A name that does not resolve is an ordinary broken link: its kind is External and its
    // message is the bare URL, with no word about addresses.
    report = check_named_link("http://nx.test/", {});
    ASSERT_EQ(report.broken_links.size(), 1u);
    EXPECT_EQ(report.broken_links[0].kind, BrokenLinkKind::External);
    EXPECT_EQ(report.broken_links[0].message, "http://nx.test/");
}

}  // namespace
}  // namespace zorv
