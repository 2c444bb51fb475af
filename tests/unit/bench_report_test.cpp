// The bench report: the duration format, the sample statistics, and the
// table and summary built from hand-made results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "benchmarks/mod.hpp"

namespace zorv {
namespace {

TEST(BenchReport, DurationFormat) {
    struct Case {
        uint64_t ns;
        const char* text;
    };
    // The unit is picked before rounding, so 999,999 ns stays in microseconds and prints as
    // 1000.00 rather than moving up to 1.00 ms. 12,345 ns is 12.345 µs and rounds to 12.35.
    // Seconds are the largest unit, however long the time.
    for (Case c : {Case{0, "0 ns"}, Case{999, "999 ns"}, Case{1'000, "1.00 µs"}, Case{12'345, "12.35 µs"},
                   Case{999'999, "1000.00 µs"}, Case{1'000'000, "1.00 ms"}, Case{999'999'999, "1000.00 ms"},
                   Case{1'000'000'000, "1.00 s"}, Case{UINT64_MAX, "18446744073.71 s"}}) {
        EXPECT_EQ(format_duration_human(c.ns), c.text) << c.ns;
    }
}

TEST(BenchReport, SampleStatistics) {
    struct Case {
        std::vector<uint64_t> samples;
        DurationStats expected;
    };
    // The expected values are mean, median, min, max, deviation and count, in whole nanoseconds
    // with fractions dropped: 1 and 2 average to 1. In the third row the squared distances from
    // the mean of 4 ms are 36, 9, 1 and 4, which average 12.5, and the root gives 3,535,533 ns.
    // Two samples of UINT64_MAX would overflow a 64-bit sum, yet their mean must come out exact.
    const std::vector<Case> cases = {
        {{7}, {7, 7, 7, 7, 0, 1}},
        {{1, 2}, {1, 1, 1, 2, 0, 2}},
        {{10'000'000, 1'000'000, 3'000'000, 2'000'000}, {4'000'000, 2'500'000, 1'000'000, 10'000'000, 3'535'533, 4}},
        {{UINT64_MAX, UINT64_MAX}, {UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX, 0, 2}},
    };
    for (const Case& c : cases) {
        auto stats = compute_duration_stats(c.samples);
        ASSERT_TRUE(stats);
        EXPECT_EQ(stats->mean, c.expected.mean);
        EXPECT_EQ(stats->median, c.expected.median);
        EXPECT_EQ(stats->min, c.expected.min);
        EXPECT_EQ(stats->max, c.expected.max);
        EXPECT_EQ(stats->stddev, c.expected.stddev);
        EXPECT_EQ(stats->count, c.expected.count);
    }
    // Without samples there are no statistics at all, rather than a row of zeros.
    EXPECT_FALSE(compute_duration_stats(std::vector<uint64_t>{}));
    EXPECT_EQ(format_duration_human(3'535'533), "3.54 ms");
}

RuntimeResult result(BenchRuntime runtime, std::vector<uint64_t> samples, bool success = true) {
    RuntimeResult out;
    out.name = "x";
    out.samples = std::move(samples);
    out.success = success;
    out.runtime = runtime;
    if (!success) out.error = "Warmup failed: boom";
    return out;
}

TEST(BenchReport, TableCellsAndSpeedups) {
    // The speedup cell divides the interpreter time by the JIT time, 4000 / 1000 = 4.00x. With a
    // failed JIT run both that cell and the speedup read N/A.
    std::vector<BenchmarkResult> benchmarks = {
        {"fast", {result(BenchRuntime::Interpreter, {4000}), result(BenchRuntime::VM, {2000}),
                  result(BenchRuntime::JIT, {1000})}},
        {"no_jit", {result(BenchRuntime::Interpreter, {500}), result(BenchRuntime::VM, {250}),
                    result(BenchRuntime::JIT, {}, false)}},
    };
    std::string table = build_comparison_table(benchmarks);
    // The title has 22 characters, so centring it in 80 columns leaves 29 spaces on either side.
    std::string header = std::string(80, '=') + "\n" + std::string(29, ' ') + "Performance Comparison" +
                         std::string(29, ' ') + "\n" + std::string(80, '=') + "\n\n";
    EXPECT_EQ(build_section_header("Performance Comparison"), header);
    // The time cells are padded by characters, not bytes: µ takes two bytes in UTF-8 but counts as
    // one column.
    std::string expected = "\n" + header +
                           "Benchmark                          Interpreter              VM             JIT         Speedup\n" +
                           std::string(80, '-') + "\n" +
                           "fast                                   4.00 µs         2.00 µs         1.00 µs           4.00x\n"
                           "no_jit                                  500 ns          250 ns             N/A             N/A\n"
                           "\n";
    EXPECT_EQ(table, expected);

    std::string summary = build_benchmark_summary(benchmarks);
    // The averages are ratios of the totals, not means of the single speedups: 4.50 / 2.25 gives
    // 2.00x and 4.50 / 1.00 gives 4.50x.
    EXPECT_NE(summary.find("Total Benchmarks: 2\nTotal Time (Interpreter): 4.50 µs\nTotal Time (VM): 2.25 µs\n"
                           "Total Time (JIT): 1.00 µs\n\nAverage VM Speedup: 2.00x\nAverage JIT Speedup: 4.50x\n"),
              std::string::npos)
        << summary;
}

TEST(BenchReport, SummaryWithoutInterpreterTimesHasNoSpeedups) {
    std::vector<BenchmarkResult> benchmarks = {
        {"x", {result(BenchRuntime::Interpreter, {10}, false), result(BenchRuntime::VM, {5}),
               result(BenchRuntime::JIT, {5})}},
    };
    std::string summary = build_benchmark_summary(benchmarks);
    // The failed run's sample of 10 is left out of the total. With an interpreter total of zero no
    // ratio is printed, and ends_with proves that nothing follows the totals.
    EXPECT_TRUE(summary.ends_with("Total Time (Interpreter): 0 ns\nTotal Time (VM): 5 ns\nTotal Time (JIT): 5 ns\n"))
        << summary;
    EXPECT_EQ(build_benchmark_summary({}), "");
}

}  // namespace
}  // namespace zorv
