// The command runner's outcomes that a script cannot reach with the fixed
// options of gif_to_webp: a short deadline and a small capture limit.
#include <gtest/gtest.h>

#include "interpreter/native_functions/command_runner.hpp"

namespace zorv {
namespace {

TEST(CommandRunner, CapturesBothStreamsAndTheExitCode) {
    auto run = run_command_with_timeout("sh", {"-c", "echo out; echo err >&2; exit 3"}, {}, "sh");
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->stdout_bytes, "out\n");
    EXPECT_EQ(run->stderr_bytes, "err\n");
    EXPECT_EQ(run->exit_code, 3);
    EXPECT_FALSE(run->success);
    EXPECT_FALSE(run->timed_out);
}

TEST(CommandRunner, TheDeadlineKillsTheWholeGroup) {
    CommandRunOptions options;
    options.timeout_ms = 50;
    // The background sleep holds the pipes open; only the group kill ends it.
    auto run = run_command_with_timeout("sh", {"-c", "sleep 30 & sleep 30"}, options, "sh");
    ASSERT_TRUE(run.ok());
    EXPECT_TRUE(run->timed_out);
    EXPECT_FALSE(run->success);
    EXPECT_EQ(run->exit_code, -1);
}

TEST(CommandRunner, OutputBeyondTheLimitIsCutAndFlagged) {
    CommandRunOptions options;
    options.max_output_bytes = 4;
    auto run = run_command_with_timeout("sh", {"-c", "echo 123456789 >&2"}, options, "sh");
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->stderr_bytes, "1234");
    EXPECT_TRUE(run->stderr_truncated);
    EXPECT_FALSE(run->stdout_truncated);
}

TEST(CommandRunner, AMissingProgramIsReportedAsNotFound) {
    auto run = run_command_with_timeout("zorv-no-such-program", {}, {}, "zorv-no-such-program");
    ASSERT_FALSE(run.ok());
    EXPECT_TRUE(run.error().program_not_found);
    EXPECT_EQ(run.error().message.rfind("Failed to spawn process 'zorv-no-such-program': ", 0), 0u);
}

}  // namespace
}  // namespace zorv
