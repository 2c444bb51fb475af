// A handler's HttpResponse as sent: scripts cannot build a response with a
// header that would split it, so the conversion's own skip is checked here.
#include <gtest/gtest.h>

#include "http_server/route_runtime.hpp"

namespace zorv {
namespace {

// Status and body are fixed, so the test can tell that dropping headers leaves the rest of the
// response alone.
Value response_with_headers(std::vector<std::pair<std::string, std::string>> headers) {
    auto response = Ref<HttpResponseObject>::make();
    response->status = 201;
    response->body = {'o', 'k'};
    response->headers = std::move(headers);
    return host_value(std::move(response));
}

TEST(HttpRouteRuntime, HeadersThatWouldSplitTheResponseAreSkipped) {
    // The explicit length is needed: built from the literal alone, the string would stop at the
    // zero byte and hold just "a".
    std::string nul("a\0b", 3);
    Value response = response_with_headers({{"X-Ok", "1"},
                                            {"X Space", "v"},
                                            {"X-Colon:", "v"},
                                            {"X-Cr", "a\rb"},
                                            {"X-Lf", "a\nSet-Cookie: x=y"},
                                            {"X-Nul", nul},
                                            {"X-Tab", "a\tb"}});
    HttpServerResponse sent = http_response_value_to_server(response);
    EXPECT_EQ(sent.status, 201);
    EXPECT_EQ(sent.body, (std::vector<uint8_t>{'o', 'k'}));
    // Five of the seven headers go: a space or colon in the name, and CR, LF or NUL in the value.
    // The tab stays, since it cannot end a header line.
    HttpServerHeaderList want{{"X-Ok", "1"}, {"X-Tab", "a\tb"}};
    EXPECT_EQ(sent.headers, want);
}

TEST(HttpRouteRuntime, FixedAnswersArePlainText) {
    HttpServerResponse sent = http_fixed_response(503, "Service Unavailable");
    EXPECT_EQ(sent.status, 503);
    EXPECT_EQ(std::string(sent.body.begin(), sent.body.end()), "Service Unavailable");
    // The caller gives only status and text; the content type is added for it.
    HttpServerHeaderList want{{"Content-Type", "text/plain; charset=UTF-8"}};
    EXPECT_EQ(sent.headers, want);
}

}  // namespace
}  // namespace zorv
