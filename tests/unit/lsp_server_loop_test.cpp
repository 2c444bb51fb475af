// The request time-out of the language server's loop, with a clock that
// the test advances: the only behaviour a script cannot drive exactly.
#include <gtest/gtest.h>

#include <string>

#include "source_tools/lsp_server/lsp_server_loop.hpp"

namespace zorv {
namespace {

std::string framed(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct Served {
    std::string out;
    std::string log;
    int status = 0;
};

// Runs the loop over `input`; every reading of the clock advances it by
// `step_ns`, so each request appears to take exactly that long.
Served serve(const std::string& input, uint64_t timeout_ms, uint64_t step_ns) {
    Served served;
    size_t at = 0;
    uint64_t now = 0;
    LspServerIo io{
        [&](char* buffer, size_t size) -> Result<size_t, std::string> {
            size_t n = std::min(size, input.size() - at);
            input.copy(buffer, n, at);
            at += n;
            return n;
        },
        [&](std::string_view bytes) -> Status<std::string> {
            served.out.append(bytes);
            return Unit{};
        },
        [&](std::string_view text) { served.log.append(text); },
        [&] { return now += step_ns; },
    };
    served.status = run_lsp_loop(io, timeout_ms, false);
    return served;
}

const std::string kShutdown = framed(R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})");
const std::string kExit = framed(R"({"jsonrpc":"2.0","method":"exit"})");

TEST(LspServerLoop, RequestPastTheBudgetTimesOutAndKeepsItsEffect) {
    struct Case {
        uint64_t timeout_ms;
        uint64_t step_ns;
        std::string answer;
    };
    const Case cases[] = {
        {5, 5'000'000, R"({"id":1,"jsonrpc":"2.0","result":null})"},
        {5, 5'999'999, R"({"id":1,"jsonrpc":"2.0","result":null})"},
        {5, 6'000'000, R"({"error":{"code":-32001,"message":"Request timed out after 5ms"},"id":1,"jsonrpc":"2.0"})"},
        // A budget of 0 acts as 1 ms.
        {0, 1'999'999, R"({"id":1,"jsonrpc":"2.0","result":null})"},
        {0, 2'000'000, R"({"error":{"code":-32001,"message":"Request timed out after 1ms"},"id":1,"jsonrpc":"2.0"})"},
    };
    for (const Case& c : cases) {
        Served served = serve(kShutdown + kExit, c.timeout_ms, c.step_ns);
        EXPECT_EQ(served.out, framed(c.answer)) << c.timeout_ms << " " << c.step_ns;
        // The timed-out "shutdown" still counts.
        EXPECT_EQ(served.status, 0);
        EXPECT_EQ(served.log, "");
    }
}

TEST(LspServerLoop, NotificationsReadNoClock) {
    Served served = serve(framed(R"({"jsonrpc":"2.0","method":"initialized"})") + kExit, 1, 10'000'000'000);
    EXPECT_EQ(served.out, "");
    EXPECT_EQ(served.status, 1);
}

}  // namespace
}  // namespace zorv
