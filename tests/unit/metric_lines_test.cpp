// The metric lookup of the benchmark commands: line splitting, trimming,
// the first-key rule and each value reader's accepted forms.
#include <gtest/gtest.h>

#include <cmath>

#include "benchmarks/child_run.hpp"
#include "benchmarks/metric_lines.hpp"

namespace zorv {
namespace {

// Checks how benchmark results travel from a child process to typed values. The child's output
// becomes one text, a lookup finds the value of a KEY=value line, and readers turn it into a
// count, a floating-point number or a wide checksum. Failures come back as messages that name the
// key and, for a malformed value, quote it, so the tests compare whole messages.
TEST(MetricLines, LookupRules) {
    // Only the first "=" on a line separates key from value, so "K=4=0" gives "4=0". The key must
    // match whole: "KK=1" and a bare "K" are not hits for "K".
    struct Case {
        std::string text;
        std::string key;
        std::optional<std::string> value;
    } cases[] = {
        {"  K =  12  \n", "K", "12"},
        {"K=1\r\nL=2\r\n", "K", "1"},
        {"K=1\r\nL=2\r\n", "L", "2"},
        {"K=bad\nK=3\n", "K", "bad"},  // the first line decides
        {"K=4=0", "K", "4=0"},
        {"no equals\nKK=1\nK", "K", std::nullopt},
        {"=5\n", "", "5"},
        {"", "K", std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = find_metric_value(c.text, c.key);
        // Stops the test on a mismatch, so the comparison below never reads an empty expected
        // value.
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(*got, *c.value) << c.text;
        }
    }
}

TEST(MetricLines, CountAndNumberReaders) {
    EXPECT_EQ(*read_count_metric("F=+042", "F"), 42u);
    EXPECT_EQ(*read_count_metric("F=18446744073709551615", "F"), UINT64_MAX);
    EXPECT_EQ(read_count_metric("", "F").error(), "Metric 'F' not found in output");
    EXPECT_EQ(read_count_metric("F=-1", "F").error(), "Metric 'F' had invalid integer value '-1': invalid digit found in string");
    // This is 2 to the power 64, one more than the largest value accepted above.
    EXPECT_EQ(read_count_metric("F=18446744073709551616", "F").error(),
              "Metric 'F' had invalid integer value '18446744073709551616': number too large to fit in target type");
    EXPECT_EQ(read_count_metric("F=", "F").error(),
              "Metric 'F' had invalid integer value '': cannot parse integer from empty string");
    EXPECT_EQ(*read_number_metric("M=1.5", "M"), 1.5);
    EXPECT_EQ(*read_number_metric("M=+2e3", "M"), 2000);
    EXPECT_TRUE(std::isinf(*read_number_metric("M=-Inf", "M")));
    EXPECT_TRUE(std::isnan(*read_number_metric("M=nAn", "M")));
    EXPECT_EQ(read_number_metric("M=1.5ms", "M").error(), "Metric 'M' had invalid numeric value '1.5ms': invalid float literal");
    auto absent = read_optional_number_metric("X=1", "M");
    // The outer result reports errors and the inner optional reports absence, so a missing key is
    // a success without a value. A key that is present but malformed is still an error, as the
    // last check shows.
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
    EXPECT_EQ(read_optional_number_metric("M=x", "M").error(), "Metric 'M' had invalid numeric value 'x': invalid float literal");
}

TEST(MetricLines, ChecksumReader) {
    // The 24 digits exceed 64 bits. Values this wide have no integer literal, so they are compared
    // as text.
    EXPECT_EQ(checksum_text(*read_checksum_metric("C=123456789012345678901234", "C")), "123456789012345678901234");
    EXPECT_EQ(*read_checksum_metric("C=+042", "C"), 42);
    const std::string max = "170141183460469231731687303715884105727";
    const std::string min = "-170141183460469231731687303715884105728";
    EXPECT_EQ(checksum_text(*read_checksum_metric("C=" + max, "C")), max);
    EXPECT_EQ(checksum_text(*read_checksum_metric("C=" + min, "C")), min);
    // One above the largest signed 128-bit value, so it must be refused and not wrap to the
    // smallest.
    EXPECT_EQ(read_checksum_metric("C=170141183460469231731687303715884105728", "C").error(),
              "Checksum 'C' had invalid integer value '170141183460469231731687303715884105728': number too large to "
              "fit in target type");
    EXPECT_EQ(read_checksum_metric("C=1.5", "C").error(),
              "Checksum 'C' had invalid integer value '1.5': invalid digit found in string");
    EXPECT_EQ(read_checksum_metric("x", "C").error(), "Checksum 'C' not found in output");
}

TEST(BenchmarkChild, OutputAndFailures) {
    // Standard error receives only two spaces and a line break here, which counts as blank.
    auto quiet = run_benchmark_command("sh", {"-c", "echo K=1; echo '  ' >&2"});
    ASSERT_TRUE(quiet) << quiet.error();
    EXPECT_EQ(quiet->text, "K=1\n");  // a blank standard error is not appended
    EXPECT_FALSE(quiet->cut);
    EXPECT_EQ(with_cut_note("Metric 'K' not found in output", *quiet), "Metric 'K' not found in output");
    EXPECT_EQ(with_cut_note("Checksum 'C' not found in output", BenchmarkOutput{"x", true}),
              "Checksum 'C' not found in output (output exceeded 268435456 bytes; metric lines may be lost)");
    // Standard output ends without a line break, so one is put in before standard error; otherwise
    // K=2 would not start its own line. The byte octal 377 is not UTF-8 and becomes U+FFFD.
    auto both = run_benchmark_command("sh", {"-c", "printf 'a\\377'; echo K=2 >&2"});
    ASSERT_TRUE(both) << both.error();
    EXPECT_EQ(both->text, "a\xEF\xBF\xBD\nK=2\n");
    EXPECT_EQ(run_benchmark_command("sh", {"-c", "echo out; exit 3"}).error(),
              "Command 'sh' failed with status Some(3):\nout\n");
    // A process ended by a signal has no exit code, so the status reads None and not Some(n).
    EXPECT_EQ(run_benchmark_command("sh", {"-c", "kill -9 $$"}).error(), "Command 'sh' failed with status None:\n");
    EXPECT_EQ(run_benchmark_command("/nonexistent/python3", {}).error(),
              "Failed to run '/nonexistent/python3': No such file or directory (os error 2)");
    // The extra argument sets the working directory and adds an environment variable, and the
    // child prints both back.
    auto placed = run_benchmark_command("sh", {"-c", "pwd; echo $BENCH_X"}, {"/", {{"BENCH_X", "y"}}});
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(placed->text, "/\ny\n");
}

}  // namespace
}  // namespace zorv
