// The pack and probe child runner where a script cannot reach it: the
// cutting of output, the messages, and the limit shared by the reading
// that follows the child's exit.
#include <gtest/gtest.h>

#include "workflow_pack/child_runner.hpp"

namespace zorv {
namespace {

struct TruncateCase {
    std::string text;
    size_t bytes;
    size_t lines;
    std::string kept;
    bool cut;
};

TEST(ChildRunner, TruncateOutputByLinesThenBytes) {
    const std::string marker = "\n... (output truncated)";
    const TruncateCase cases[] = {
        {"a\r\nb\r\nc", 100, 2, "a\nb" + marker, true},
        {"abc", 2, 10, "ab" + marker, true},
        {"ab\ncd\n", 6, 2, "ab\ncd\n", false},
        {"a\xC3\xA9", 2, 10, "a" + marker, true},  // the straddling character goes whole
        {"", 0, 0, "", false},
    };
    for (const auto& c : cases) {
        TruncatedText got = truncate_output(c.text, c.bytes, c.lines);
        EXPECT_EQ(got.text, c.kept) << c.text;
        EXPECT_EQ(got.truncated, c.cut) << c.text;
    }
}

std::vector<std::string> shell(std::string script) { return {"-c", std::move(script)}; }

TEST(ChildRunner, OutcomesOfAFinishedChild) {
    auto run = run_process_with_timeout("sh", shell("printf 'out\\377'; echo err >&2; exit 3"), 5, 1024, 10);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->command_line, "sh -c printf 'out\\377'; echo err >&2; exit 3");
    EXPECT_EQ(run->stdout, "out\xEF\xBF\xBD");
    EXPECT_EQ(run->stderr, "err\n");
    EXPECT_EQ(run->exit_code, 3);
    EXPECT_FALSE(run->success);

    auto killed = run_process_with_timeout("sh", shell("kill -9 $$"), 5, 1024, 10);
    ASSERT_TRUE(killed.ok());
    EXPECT_FALSE(killed->exit_code.has_value());
    EXPECT_FALSE(killed->success);

    auto big = run_process_with_timeout("sh", shell("head -c 204800 /dev/zero | tr '\\0' a"), 5, 1 << 20, 10);
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(big->stdout.size(), 204800u);
    EXPECT_TRUE(big->success);
}

TEST(ChildRunner, FailureMessagesNameTheCommandLine) {
    auto missing = run_process_with_timeout("zorv-no-such-program", {}, 5, 10, 10);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Failed to spawn 'zorv-no-such-program ': No such file or directory (os error 2)");

    auto slow = run_process_with_timeout("sleep", {"5"}, 1, 10, 10);
    ASSERT_FALSE(slow.ok());
    EXPECT_EQ(slow.error(), "Command 'sleep 5' timed out after 1s");

    auto at_once = run_process_with_timeout("sleep", {"5"}, 0, 10, 10);
    ASSERT_FALSE(at_once.ok());
    EXPECT_EQ(at_once.error(), "Command 'sleep 5' timed out after 0ns");
}

// A grandchild that keeps the pipe open must not hold the caller past the
// limit: what it writes after the limit is never waited for.
TEST(ChildRunner, ReadingAfterTheExitSharesTheLimit) {
    auto run = run_process_with_timeout("sh", shell("(sleep 3; echo late) & echo started"), 1, 1024, 10);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->stdout, "started\n");
    EXPECT_TRUE(run->success);
}

TEST(ChildRunner, AtMostEightMebibytesAreKeptPerStream) {
    auto run = run_process_with_timeout("sh", shell("head -c 9437184 /dev/zero"), 10, 16u << 20, 10);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_TRUE(run->stdout_truncated);
    EXPECT_LE(run->stdout.size(), (8u << 20) + 23);
}

}  // namespace
}  // namespace zorv
