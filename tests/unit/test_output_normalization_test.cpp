/*
 * Pins the exact text that output normalization, duration formatting and the time limit lookup
 * give. The first suite feeds raw strings through the normalizer. The second formats nanosecond
 * counts, then reads a limit that depends on a process-wide environment variable, which the test
 * sets and clears itself.
 */
#include "main/test_output_normalization.hpp"

#include <gtest/gtest.h>

namespace zorv {
namespace {

TEST(TestOutputNormalization, Table) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A timing note is cut together with the space before it, so one at the very start of the text
    // stays. The compiler line is matched before trimming, which is why the indented one survives.
    // Trimming also takes the UTF-8 no-break and ideographic spaces.
    const Case cases[] = {
        {"a\r\nb\r\n", "a\nb"},
        {"\n\n  a\n\nb  \n\n", "a\n\nb"},
        {"step (took ~12 ms) done", "step done"},
        {"step (took ~3 ms)", "step"},
        {"(took ~3 ms) stays", "(took ~3 ms) stays"},
        {"x (took ~ soon [TAVVM001]", "x (took ~ soon [ZORVVM001]"},
        {"[TAVVM001] x (took ~1ms)", "[TAVVM001] x"},
        {"Compiler optimization: folded 3\nout", "out"},
        {"  Compiler optimization: kept", "Compiler optimization: kept"},
        {"[TAVVM001] and [TAVVM001]", "[ZORVVM001] and [ZORVVM001]"},
        {"", ""},
        {"Compiler optimization: a\nCompiler optimization: b\n", ""},
        {"\xC2\xA0text\xE3\x80\x80", "text"},
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_fixture_output(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zorv

#include <cstdlib>

#include "main/test_command.hpp"

namespace zorv {
namespace {

TEST(TestCommand, DurationsUseTheLargestUnitReached) {
    using std::chrono::nanoseconds;
    EXPECT_EQ(format_fixture_duration(nanoseconds(999)), "999.00ns");
    EXPECT_EQ(format_fixture_duration(nanoseconds(1'000)), "1.00µs");
    // 12,345,678 ns is 12.345678 ms, rounded to two decimals.
    EXPECT_EQ(format_fixture_duration(nanoseconds(12'345'678)), "12.35ms");
    EXPECT_EQ(format_fixture_duration(nanoseconds(2'500'000'000)), "2.50s");
}

TEST(TestCommand, TimeLimitComesFromTheEnvironment) {
    ::unsetenv("ZORV_TEST_TIMEOUT_SECONDS");
    EXPECT_EQ(fixture_time_limit().count(), 300);
    ::setenv("ZORV_TEST_TIMEOUT_SECONDS", "7", 1);
    EXPECT_EQ(fixture_time_limit().count(), 7);
    // Zero, a negative number, trailing letters and an empty value each fall back to 300 instead
    // of failing.
    for (const char* refused : {"0", "-3", "7s", ""}) {
        ::setenv("ZORV_TEST_TIMEOUT_SECONDS", refused, 1);
        EXPECT_EQ(fixture_time_limit().count(), 300) << refused;
    }
    ::unsetenv("ZORV_TEST_TIMEOUT_SECONDS");
}

}  // namespace
}  // namespace zorv
