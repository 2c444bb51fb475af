// The command runner and the output redactor where a script cannot reach
// them: the fixed options of gif_to_webp, and redaction step by step.
#include <gtest/gtest.h>

#include <cerrno>

#include "process/output_pump.hpp"
#include "process/runner.hpp"

namespace zorv {
namespace {

// The whole script travels as the one argument after -c, so redirection, ; and & are worked out by
// sh and not by the runner.
PreparedCommand shell(std::string script) { return PreparedCommand{"sh", {"-c", std::move(script)}, true}; }

TEST(ProcessRunner, CapturesBothStreamsAndTheExitCode) {
    // A nonzero exit is still a completed run: the result holds a value, and only success and
    // exit_code tell of the failure. The error side is for a program that could not be started, as
    // in AMissingProgramIsReportedAsNotFound.
    auto run = run_command_with_timeout(shell("echo out; echo err >&2; exit 3"), {}, std::nullopt, "sh");
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->stdout_bytes, "out\n");
    EXPECT_EQ(run->stderr_bytes, "err\n");
    EXPECT_EQ(run->exit_code, 3);
    EXPECT_FALSE(run->success);
    EXPECT_FALSE(run->timed_out);
}

TEST(ProcessRunner, TheDeadlineKillsTheWholeGroup) {
    ProcessOptions options;
    // 50 ms against two sleeps of 30 s, so the run can only end in time through the deadline.
    options.timeout_ms = 50;
    // The background sleep holds the pipes open; only the group kill ends it.
    auto run = run_command_with_timeout(shell("sleep 30 & sleep 30"), options, std::nullopt, "sh");
    ASSERT_TRUE(run.ok());
    EXPECT_TRUE(run->timed_out);
    EXPECT_FALSE(run->success);
    // A run ended by the deadline has no exit status of its own to report, and -1 fills the field.
    EXPECT_EQ(run->exit_code, -1);
}

TEST(ProcessRunner, ADescendantThatLeftTheGroupDoesNotHoldTheRun) {
    ProcessOptions options;
    // The detached sleeper ends by itself after 3 seconds, since the kill that ends the other
    // sleep does not reach it.
    options.timeout_ms = 50;
    // setsid puts the sleeper beyond the group kill, still holding stdout.
    auto run = run_command_with_timeout(shell("setsid sleep 3 & sleep 30"), options, std::nullopt, "sh");
    ASSERT_TRUE(run.ok());
    EXPECT_TRUE(run->timed_out);
}

TEST(ProcessRunner, OutputBeyondTheLimitIsCutAndFlagged) {
    ProcessOptions options;
    // echo writes ten bytes, nine digits and a newline, of which the first four are kept. Cutting
    // does not fail the run, and each stream has its own flag: stdout stayed empty and is not
    // marked.
    options.max_output_bytes = 4;
    auto run = run_command_with_timeout(shell("echo 123456789 >&2"), options, std::nullopt, "sh");
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->stderr_bytes, "1234");
    EXPECT_TRUE(run->stderr_truncated);
    EXPECT_FALSE(run->stdout_truncated);
}

TEST(ProcessRunner, AMissingProgramIsReportedAsNotFound) {
    PreparedCommand command{"zorv-no-such-program", {}, true};
    auto run = run_command_with_timeout(command, {}, std::nullopt, "zorv-no-such-program");
    ASSERT_FALSE(run.ok());
    // The errno of the failed start is kept as a number, so callers can tell a missing program
    // from other failures without parsing the message.
    EXPECT_EQ(run.error().spawn_error, ENOENT);
    // rfind with position 0 can match only at the very start, so 0 means the message begins with
    // this text. What follows the prefix is left open.
    EXPECT_EQ(run.error().message.rfind("Failed to spawn process 'zorv-no-such-program': ", 0), 0u);
}

TEST(ProcessRunner, StandardInputBytesReachTheChild) {
    // 100000 bytes are more than the usual 64 KiB a Linux pipe holds, so the input cannot be
    // handed over in one go before the child starts reading. wc -c prints the count, which shows
    // that no byte was lost and that the input was closed at its end.
    auto run = run_command_with_timeout(PreparedCommand{"wc", {"-c"}, false}, {}, std::string(100000, 'x'), "wc");
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->stdout_bytes, "100000\n");
}

// Feeds the chunks one by one as reads would, then ends the stream.
std::string redact_reads(const std::vector<std::string>& values, const std::vector<std::string>& reads,
                         std::vector<std::string>* released = nullptr) {
    // One redactor serves all reads, because a value may begin in one read and end in a later one.
    StreamRedactor redactor(values);
    std::string out;
    for (const std::string& read : reads) {
        redactor.push(read);
        std::string step = redactor.redact(false);
        // Only the steps before the end are recorded here; the text let go by the final
        // redact(true) goes into the returned string alone.
        if (released) released->push_back(step);
        out += step;
    }
    // With true, no more bytes will come, so whatever was held back is decided now. A lone \xC3,
    // the first half of a character, comes out only at this point.
    out += redactor.redact(true);
    return out;
}

TEST(StreamRedactor, Cases) {
    struct Case {
        std::vector<std::string> values;
        std::vector<std::string> reads;
        std::string expected;
    };
    // Where two values start at the same place the longer wins: abcdefghi is replaced whole and
    // only j remains. Nine a's against a value of eight give one mark and the ninth a. An empty
    // value matches nothing. "sec" then "ond" begins like a value but does not complete it, so all
    // six bytes come out unchanged.
    const Case cases[] = {
        {{"abcdef"}, {"abc", "def!"}, "[REDACTED]!"},
        {{"abcdefgh", "abcdefghi"}, {"abcdefghij"}, "[REDACTED]j"},
        {{"aaaaaaaa"}, {"aaaaaaaaa"}, "[REDACTED]a"},
        {{"", "x"}, {"x-y x"}, "[REDACTED]-y [REDACTED]"},
        {{"secret"}, {"sec", "ond"}, "second"},
        {{"k"}, {"\xC3"}, "\xC3"},
        {{"k"}, {"\xC3", "\xA9 k"}, "\xC3\xA9 [REDACTED]"},
        // Shorter than 8 bytes: only where it stands as a word, also when
        // the bytes around it arrive in other reads.
        {{"e"}, {"bad key e here"}, "bad key [REDACTED] here"},
        {{"e"}, {"bad key ", "e", " h", "e", "re"}, "bad key [REDACTED] here"},
        {{"e"}, {"b", "e", "e"}, "bee"},
        {{"abc"}, {"x abc", "d abc"}, "x abcd [REDACTED]"},
        {{"abcdefgh"}, {"xabcdefghy"}, "x[REDACTED]y"},
    };
    for (const Case& c : cases) EXPECT_EQ(redact_reads(c.values, c.reads), c.expected);
}

TEST(StreamRedactor, HeldBackBytesAreNotReleasedEarly) {
    std::vector<std::string> released;
    // After "abc" the value may still be coming, so the first step releases nothing. The second
    // read completes it, and as abcdef is shorter than 8 bytes, the "!" is also what shows that
    // the word ends there.
    redact_reads({"abcdef"}, {"abc", "def!"}, &released);
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(released[0], "");
    EXPECT_EQ(released[1], "[REDACTED]!");
}

TEST(StreamRedactor, ReleasedTextNeverEndsInsideACharacter) {
    std::vector<std::string> released;
    // The euro sign is the three bytes E2 82 AC. The first read stops after two of them, so only
    // "a" is released, and the character comes out whole with the second read.
    redact_reads({"z"}, {"a\xE2\x82", "\xAC"}, &released);
    EXPECT_EQ(released[0], "a");
    EXPECT_EQ(released[1], "\xE2\x82\xAC");
}

}  // namespace
}  // namespace zorv
