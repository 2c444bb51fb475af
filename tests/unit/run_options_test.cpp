// The fast run command line: how words split between options, FILE and
// script arguments, and which command lines are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/fast_run_cli.hpp"

namespace zorv {
namespace {

using Words = std::vector<std::string>;

Result<RunCommandArgs, CommandLineExit> parse(Words words) {
    // The parser takes the command line with the program name in front. words is a copy, so the
    // insertion leaves the caller's table as it was.
    words.insert(words.begin(), "zorv");
    return parse_fast_run_arguments(words);
}

TEST(FastRunCli, PlainFileHasDefaults) {
    auto parsed = parse({"app.zorv"});
    ASSERT_TRUE(parsed);
    // Comparing with a default-made record covers all compared fields at once, so an option that a
    // plain FILE switches on by mistake is noticed.
    RunCommandArgs expected;
    expected.file = "app.zorv";
    EXPECT_EQ(*parsed, expected);
}

struct SplitCase {
    Words words;
    std::string file;
    bool jit;
    bool interpreter;
    Words script_args;
};

TEST(FastRunCli, SplitsOptionsFileAndScriptArguments) {
    // Run options are still read after FILE, up to the first word that is not one; from there on
    // everything belongs to the script, even --jit. An unknown option such as --name also starts
    // the script arguments, while before FILE it is refused. The first "--" is dropped if the
    // script arguments have not begun, but kept after "x". A lone "-" counts as FILE.
    const SplitCase cases[] = {
        {{"--jit", "app.zorv", "x", "-y", "--z"}, "app.zorv", true, false, {"x", "-y", "--z"}},
        {{"app.zorv", "--interpreter", "--jit"}, "app.zorv", true, true, {}},
        {{"app.zorv", "x", "--interpreter"}, "app.zorv", false, false, {"x", "--interpreter"}},
        {{"app.zorv", "--name", "x"}, "app.zorv", false, false, {"--name", "x"}},
        {{"app.zorv", "--", "--jit"}, "app.zorv", false, false, {"--jit"}},
        {{"app.zorv", "x", "--", "y"}, "app.zorv", false, false, {"x", "--", "y"}},
        {{"--", "--odd.zorv", "a"}, "--odd.zorv", false, false, {"a"}},
        {{"-", "--jit"}, "-", true, false, {}},
        {{"app.zorv", "a", "a", "--jit", "--jit"}, "app.zorv", false, false, {"a", "a", "--jit", "--jit"}},
    };
    for (const auto& c : cases) {
        auto parsed = parse(c.words);
        // The message is built only when the check fails, so the error is not read from a
        // successful parse.
        ASSERT_TRUE(parsed) << c.words.front() << ": " << parsed.error().stderr_text;
        EXPECT_EQ(parsed->file, c.file);
        EXPECT_EQ(parsed->jit, c.jit);
        EXPECT_EQ(parsed->interpreter, c.interpreter);
        EXPECT_EQ(parsed->script_args, c.script_args);
    }
}

TEST(FastRunCli, ReadsValuedOptionsAndCapabilityFlags) {
    // A value may follow as the next word or after "=", and a leading plus sign is accepted in
    // numbers. Options stand on both sides of FILE, and "arg" is the first word left for the
    // script.
    auto parsed = parse({"--measurements", "m.json", "--untrusted", "app.zorv", "--scheduler-timeout-ms=+25",
                         "--allow-net", "arg"});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->measurements, "m.json");
    EXPECT_EQ(parsed->scheduler_timeout_ms, 25u);
    EXPECT_TRUE(parsed->capabilities.untrusted);
    EXPECT_TRUE(parsed->capabilities.allow_net);
    EXPECT_EQ(parsed->script_args, Words{"arg"});

    // 18446744073709551615 is the largest 64-bit value and must pass; one more is refused in the
    // next test. Zero is an ordinary value here and is kept as 0.
    auto full_range = parse({"--scheduler-timeout-ms", "18446744073709551615", "app.zorv"});
    ASSERT_TRUE(full_range);
    EXPECT_EQ(full_range->scheduler_timeout_ms, UINT64_MAX);
    auto zero = parse({"--scheduler-timeout-ms", "0", "app.zorv"});
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->scheduler_timeout_ms, 0u);
}

TEST(FastRunCli, RefusesBadCommandLinesWithStatusTwo) {
    // Conflicting options are refused in either order and on either side of FILE. Repeating a run
    // option is an error, though the same words pass as script arguments. "--measurements=" has an
    // empty value and fails like a missing one. "--jit=true" after FILE is refused and not handed
    // to the script, because the option is known but takes no value. The byte FF is not valid
    // UTF-8 and is refused even as a script argument.
    const Words cases[] = {
        {},
        {"--bogus", "app.zorv"},
        {"app.zorv", "--measurements", "m.json", "--interpreter"},
        {"--interpreter", "--measurements", "m.json", "app.zorv"},
        {"app.zorv", "--scheduler-timeout-ms", "10", "--scheduler-no-timeout"},
        {"--scheduler-no-timeout", "--scheduler-timeout-ms", "10", "app.zorv"},
        {"--scheduler-timeout-ms", "18446744073709551616", "app.zorv"},
        {"--scheduler-timeout-ms", "-1", "app.zorv"},
        {"--scheduler-timeout-ms", "1e3", "app.zorv"},
        {"--scheduler-timeout-ms=", "app.zorv"},
        {"--measurements=", "app.zorv"},
        {"app.zorv", "--measurements"},
        {"--jit", "--jit", "app.zorv"},
        {"--measurements", "a.json", "--measurements", "b.json", "app.zorv"},
        {"app.zorv", "\xff"},
        {"--allow-net=true", "app.zorv"},
        {"app.zorv", "--jit=true"},
    };
    for (const auto& words : cases) {
        auto parsed = parse(words);
        // Joins the words so that a failure shows which command line was accepted; for the row
        // without words it stays empty.
        std::string line;
        for (const auto& word : words) line += word + " ";
        ASSERT_FALSE(parsed) << line;
        EXPECT_EQ(parsed.error().status, 2);
        EXPECT_FALSE(parsed.error().stderr_text.empty());
    }
}

TEST(FastRunCli, HelpAndVersionEndWithStatusZero) {
    // Version and help come back on the error side although nothing went wrong: there is no script
    // to run, and the exit carries status 0 and the text for standard output.
    auto version = parse({"--version"});
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error().status, 0);
    EXPECT_EQ(version.error().stdout_text, "zorv 1.8.2\n");

    // --help is still recognised after FILE, like the run options, as long as no script argument
    // came before it.
    auto help = parse({"app.zorv", "--help"});
    ASSERT_FALSE(help);
    EXPECT_EQ(help.error().status, 0);
    const std::string& text = help.error().stdout_text;
    EXPECT_NE(text.find("Usage: zorv run"), std::string::npos);
    // Run options, then the capability flags, then the parser's own.
    size_t diagnostics = text.find("--json-runtime-diagnostics");
    size_t untrusted = text.find("--untrusted");
    size_t deny = text.find("--deny-private-net");
    size_t own_help = text.find("--help");
    EXPECT_LT(diagnostics, untrusted);
    EXPECT_LT(untrusted, deny);
    EXPECT_LT(deny, own_help);
}

}  // namespace
}  // namespace zorv
