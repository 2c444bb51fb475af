/*
 * Tests the check of an AI endpoint against a comma-separated allowlist, and the redirect guard
 * that applies the same list to redirect targets. verdict() gives "ok" or the error text, and
 * denied() builds the refusal expected for a URL, so the tests compare complete messages. The
 * guard tests also cover the switch that blocks certain literal addresses.
 */
#include "http_client/ai_endpoint_allowlist.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zorv {
namespace {

std::string verdict(std::string_view url, std::string_view list) {
    auto checked = check_ai_endpoint_allowlist(url, "ai_chat", list);
    return checked ? "ok" : checked.error();
}

// The URL is quoted as the caller wrote it, with no change of case, port or path.
std::string denied(std::string_view url) {
    return "ai_chat failed: kind:\"endpoint_denied\" endpoint '" + std::string(url) +
           "' is not allowed by ZORV_AI_ALLOWED_ENDPOINTS";
}

// A blank list allows everything, but a list of bare commas denies: it is not blank, yet has no
// entry to match. Scheme, host and port must agree, with host case ignored and 443 implied for
// https.
TEST(AiEndpointAllowlist, MatchingTable) {
    struct Case {
        const char* url;
        const char* list;
        bool allowed;
    };
    // Paths match by whole segments: "/api/" admits "/api" and "/api/chat" but not "/apix". User
    // info, query and fragment play no part, and the two spellings of the IPv6 loopback are equal.
    const Case cases[] = {
        {"http://anything.example/x", "", true},
        {"http://anything.example/x", "  \t ", true},
        {"https://api.example.com/v1/chat", "https://api.example.com", true},
        {"https://API.Example.COM/v1/chat", "https://api.example.com", true},
        {"https://api.example.com:443/v1", "https://api.example.com", true},
        {"http://api.example.com/v1", "https://api.example.com", false},
        {"https://api.example.com:8443/v1", "https://api.example.com", false},
        {"https://other.example.com/v1", "https://api.example.com", false},
        {"https://h.example/api", "https://h.example/api/", true},
        {"https://h.example/api/chat", "https://h.example/api/", true},
        {"https://h.example/apix", "https://h.example/api/", false},
        {"https://h.example/other", "https://h.example/api/", false},
        {"https://h.example/any/path", "https://h.example/", true},
        {"https://h.example/api?q=1#f", "https://u:p@h.example/api?z=2", true},
        {"http://127.0.0.1:8080/v1", " http://x.example , http://127.0.0.1:8080/v1 ", true},
        {"http://[::1]/v1", "http://[0:0::1]/", true},
        {"https://h.example/api", ",", false},
        {"https://h.example/api", " , ,", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(verdict(c.url, c.list), c.allowed ? "ok" : denied(c.url)) << c.url << " against " << c.list;
    }
}

// Entries are judged from left to right and a match ends the check, so a bad entry after it goes
// unnoticed, while one before it fails the call. The second check uses starts_with and leaves the
// parser's closing detail open.
TEST(AiEndpointAllowlist, InvalidEntryFailsUnlessAnEarlierOneMatched) {
    EXPECT_EQ(verdict("https://h.example/api", "https://h.example, not a url"), "ok");
    EXPECT_TRUE(verdict("https://h.example/api", "not a url, https://h.example")
                    .starts_with("ai_chat failed: invalid ZORV_AI_ALLOWED_ENDPOINTS entry 'not a url': "
                                 "ai_chat failed: invalid URL 'not a url': "));
    EXPECT_EQ(verdict("https://h.example/api", "ftp://h.example"),
              "ai_chat failed: invalid ZORV_AI_ALLOWED_ENDPOINTS entry 'ftp://h.example': ai_chat failed: "
              "unsupported URL scheme 'ftp'; expected http or https");
}

// The endpoint's own error comes without the wrapper that names a list entry.
TEST(AiEndpointAllowlist, EndpointParseErrorsAreReturnedUnchanged) {
    EXPECT_EQ(verdict("file:///etc/passwd", "https://h.example"),
              "ai_chat failed: unsupported URL scheme 'file'; expected http or https");
}

// The guard returns nullopt to let a redirect pass and the message to refuse it. With an empty
// list any target passes here.
TEST(AiEndpointAllowlist, RedirectGuardJudgesTargets) {
    HttpRedirectGuard guard = ai_redirect_guard("ai_chat", "http://127.0.0.1:9/", false);
    EXPECT_EQ(guard("http://127.0.0.1:9/next"), std::nullopt);
    EXPECT_EQ(guard("http://evil.example/steal"), denied("http://evil.example/steal"));
    HttpRedirectGuard open = ai_redirect_guard("ai_chat", "", false);
    EXPECT_EQ(open("http://evil.example/steal"), std::nullopt);
}

TEST(AiEndpointAllowlist, RedirectGuardRefusesBlockedLiteralsUnderThePolicy) {
    const std::string blocked = "HTTP redirect blocked by outbound destination policy 'deny_private'";
    EXPECT_EQ(ai_redirect_guard("ai_chat", "", true)("http://127.0.0.1:9/x"), blocked);
    EXPECT_EQ(ai_redirect_guard("ai_chat", "", true)("http://[::1]/x"), blocked);
    EXPECT_EQ(ai_redirect_guard("ai_chat", "", true)("http://192.0.2.1/x"), std::nullopt);
    EXPECT_EQ(ai_redirect_guard("ai_chat", "", false)("http://127.0.0.1:9/x"), std::nullopt);
    // The list is judged first: a target off the list is denied as such.
    EXPECT_EQ(ai_redirect_guard("ai_chat", "http://192.0.2.1/", true)("http://127.0.0.1:9/x"),
              denied("http://127.0.0.1:9/x"));
}

}  // namespace
}  // namespace zorv
