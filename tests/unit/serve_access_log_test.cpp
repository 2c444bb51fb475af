// Access-log lines quote the target with its quote, backslash and control
// bytes escaped; the parser of the server library refuses most of those
// bytes, so the escaping is pinned here.
#include "http_server/serve_http/access_log.hpp"

#include <gtest/gtest.h>

namespace zorv {
namespace {

TEST(ServeAccessLog, EscapesTheTarget) {
    struct Case {
        std::string target;
        std::string logged;
    };
    const Case cases[] = {
        {"/a?b=1", "/a?b=1"},
        {"/a\"b", "/a\\\"b"},
        {"/a\\b", "/a\\\\b"},
        {std::string("/a\nserve_access ts=0\r\x1b\x7f\0", 24), "/a\\x0aserve_access ts=0\\x0d\\x1b\\x7f\\x00"},
        {"/caf\xc3\xa9", "/caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        AccessLogEntry entry{1700000000, true, "GET", c.target, 200, 10, 3};
        EXPECT_EQ(access_log_line(entry), "serve_access ts=1700000000 secure=true method=GET path=\"" + c.logged +
                                              "\" status=200 bytes=10 elapsed_ms=3");
    }
}

}  // namespace
}  // namespace zorv
