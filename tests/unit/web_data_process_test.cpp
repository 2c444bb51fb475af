// http_destination_check with the resolver stubbed, so that the allowed
// verdict is shown without any name lookup or connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "interpreter/native_functions/web_data/web_data.hpp"
#include "net/host_resolver.hpp"

using namespace zorv;

namespace {

// Tries IPv4 first, since inet_pton returns 1 only for text it can parse in the given family.
// Otherwise the v6 flag is set and the text is read as IPv6, so callers must pass a valid literal
// of one of the two.
SocketAddress address(const char* text, uint16_t port) {
    SocketAddress out;
    out.port = port;
    if (inet_pton(AF_INET, text, out.ip.bytes.data()) != 1) {
        out.ip.v6 = true;
        inet_pton(AF_INET6, text, out.ip.bytes.data());
    }
    return out;
}

// The host name picks the outcome: one public address, a mix of public and private ones, a lookup
// that succeeds with no address, or, for other names, a failed lookup. The requested port is
// passed through.
Result<std::vector<SocketAddress>, std::string> stub_resolver(std::string_view host, uint16_t port) {
    if (host == "public.example") return std::vector<SocketAddress>{address("93.184.216.34", port)};
    if (host == "mixed.example") {
        return std::vector<SocketAddress>{address("93.184.216.34", port), address("10.0.0.5", port),
                                          address("fd00::7", port)};
    }
    if (host == "empty.example") return std::vector<SocketAddress>{};
    return fail(std::string("Name or service not known"));
}

// The member initialiser installs the stub and keeps the resolver it replaced; the destructor puts
// that one back, however the test ends.
struct StubbedResolver {
    HostResolver previous = replace_host_resolver(stub_resolver);
    ~StubbedResolver() { replace_host_resolver(previous); }
};

struct Verdict {
    bool ok;
    std::string error;
};

// A refused destination is still a successful call: the verdict lies in the returned dict. A
// missing error entry becomes a question mark, which matches no expected text, so it cannot pass
// for the empty error of an allowed URL.
Verdict check(const char* url) {
    Value args[] = {value_string_from_str(url)};
    auto result = web_data_http_destination_check(args);
    EXPECT_TRUE(result) << url;
    const Value& dict = *result;
    const Value* ok = dict.dict().find("ok");
    const Value* error = dict.dict().find("error");
    return {ok && ok->as_bool(), error ? error->text() : "?"};
}

}  // namespace

TEST(HttpDestinationCheck, JudgesResolvedAddressesUnderTheStrictPolicy) {
    StubbedResolver stub;
    // The operator's override does not lift the check's own demand.
    ::setenv("ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS", "1", 1);
    // In the mixed case one public address does not save the host: the two blocked ones are listed
    // and the public one is left out. The messages also show the port taken from the scheme, 443
    // for https.
    struct Case {
        const char* url;
        bool ok;
        const char* error;
    };
    const Case cases[] = {
        {"https://public.example/path?q", true, ""},
        {"http://public.example:8080/", true, ""},
        {"http://mixed.example/",
         false,
         "HTTP destination check blocked by explicit outbound destination policy 'deny_private' (resolved to "
         "blocked addresses: 10.0.0.5, fd00::7)"},
        {"https://nowhere.example/",
         false,
         "HTTP destination check failed to resolve network destination 'nowhere.example:443': Name or service not "
         "known"},
        {"https://empty.example/", false, "HTTP destination check failed: no socket addresses resolved for "
                                          "'empty.example:443'"},
    };
    for (const auto& c : cases) {
        // The checks in this loop are EXPECT, so a mismatch does not leave the test before the
        // variable is unset.
        Verdict verdict = check(c.url);
        EXPECT_EQ(verdict.ok, c.ok) << c.url;
        EXPECT_EQ(verdict.error, c.error) << c.url;
    }
    ::unsetenv("ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS");
}
