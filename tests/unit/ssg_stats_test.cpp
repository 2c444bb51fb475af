// The static-site benchmark's figures where a script cannot pin them
// exactly: percentiles, NaN order, gate arithmetic, aggregation and trend
// errors, and the report's number forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "benchmarks/ssg/report.hpp"
#include "benchmarks/ssg/stats.hpp"

namespace zorv {
namespace {

// The defaults agree between runs, so an aggregate is refused only over what a case changes on
// purpose. Throughput is a fixed 100 and does not follow from build_ms, and the Python fields stay
// unset.
SsgRunMetrics zorv_run(double build_ms, uint64_t files = 10, __int128 checksum = 7) {
    SsgRunMetrics run;
    run.zorv_files = files;
    run.zorv_build_ms = build_ms;
    run.zorv_files_per_sec = 100;
    run.zorv_checksum = checksum;
    return run;
}

// Sets both Python figures, because aggregation refuses a run that has only one of them.
SsgRunMetrics python_run(double zorv_ms, double python_ms) {
    SsgRunMetrics run = zorv_run(zorv_ms);
    run.python_build_ms = python_ms;
    run.python_files_per_sec = 50;
    return run;
}

TEST(SsgStats, SampleStatsOfOneToFour) {
    const double values[] = {4, 1, 3, 2};
    auto stats = compute_sample_stats(values);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->count, 4u);
    EXPECT_DOUBLE_EQ(stats->mean, 2.5);
    EXPECT_DOUBLE_EQ(stats->median, 2.5);
    // Percentiles interpolate between sorted neighbours: the rank is 0.9 * (4 - 1) = 2.7, so the
    // result lies 0.7 of the way from 3 to 4. For p95 the rank is 2.85, which gives 3.85.
    EXPECT_DOUBLE_EQ(stats->p90, 3.7);
    EXPECT_DOUBLE_EQ(stats->p95, 3.85);
    EXPECT_EQ(stats->min, 1);
    EXPECT_EQ(stats->max, 4);
    // This is the population form, dividing by 4 and not by 3: the squared deviations sum to 5,
    // and the root of 5 / 4 is 1.118.
    EXPECT_NEAR(stats->stddev, 1.118033988749895, 1e-12);
}

TEST(SsgStats, SampleStatsEdges) {
    // No samples give no statistics at all, rather than a set of zeros.
    EXPECT_FALSE(compute_sample_stats({}));
    const double one[] = {7.5};
    auto single = compute_sample_stats(one);
    ASSERT_TRUE(single);
    for (double field : {single->mean, single->median, single->p90, single->p95, single->min, single->max}) {
        EXPECT_EQ(field, 7.5);
    }
    EXPECT_EQ(single->stddev, 0);
    // Total order: negative NaN below -inf, positive NaN above +inf.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Sorted, this is -NaN, -inf, 1, inf, NaN, so the median is the third value, 1. A plain
    // less-than gives no consistent order once NaN is present.
    const double mixed[] = {nan, 1, -inf, -nan, inf};
    auto ordered = compute_sample_stats(mixed);
    ASSERT_TRUE(ordered);
    EXPECT_TRUE(std::isnan(ordered->min) && std::signbit(ordered->min));
    EXPECT_TRUE(std::isnan(ordered->max) && !std::signbit(ordered->max));
    EXPECT_EQ(ordered->median, 1);
}

TEST(SsgStats, ThroughputGate) {
    // Headroom is threshold minus observed, 10 - 12 = -2 ms, and the percentage is taken of the
    // threshold, -2 / 10 = -20 %. A missed gate is still a successful result; only unusable input
    // is an error.
    auto missed = check_ssg_throughput_gate(12, 10);
    ASSERT_TRUE(missed);
    EXPECT_DOUBLE_EQ(missed->headroom_ms, -2);
    EXPECT_DOUBLE_EQ(missed->headroom_percent, -20);
    EXPECT_FALSE(missed->passed);
    auto equal = check_ssg_throughput_gate(10, 10);
    // Meeting the threshold exactly passes.
    ASSERT_TRUE(equal);
    EXPECT_TRUE(equal->passed);
    EXPECT_EQ(equal->headroom_ms, 0);
    // Negative zero is not below zero, so it is accepted as an observed time.
    EXPECT_TRUE(check_ssg_throughput_gate(-0.0, 10));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string observed = "SSG throughput gate observed median must be finite and >= 0.0 ms, got ";
    const std::string threshold = "SSG throughput gate threshold must be finite and > 0.0 ms, got ";
    // The messages show numbers without padding, such as 0 and -1.5, and non-finite ones as NaN
    // and inf.
    struct Refused {
        double observed, threshold;
        std::string message;
    } cases[] = {
        {12, 0, threshold + "0"},
        {12, -1.5, threshold + "-1.5"},
        {12, nan, threshold + "NaN"},
        {-1, 0, observed + "-1"},  // the observed value is examined first
        {nan, 10, observed + "NaN"},
        {std::numeric_limits<double>::infinity(), 10, observed + "inf"},
    };
    for (const Refused& c : cases) {
        auto gate = check_ssg_throughput_gate(c.observed, c.threshold);
        ASSERT_FALSE(gate) << c.message;
        EXPECT_EQ(gate.error(), c.message);
    }
}

TEST(SsgStats, AggregationErrors) {
    const std::string prefix = "Cannot aggregate SSG benchmark results: ";
    // The checksum row uses 2 to the power 100 and a negative number, so the message has to print
    // the full signed 128-bit value; a 64-bit conversion would lose the first one.
    struct Case {
        std::vector<SsgRunMetrics> runs;
        std::string message;
    } cases[] = {
        {{}, prefix + "no runs provided"},
        {{python_run(10, 20), zorv_run(10)}, prefix + "inconsistent Python comparison presence across runs"},
        {{zorv_run(10, 10), zorv_run(10, 11)}, prefix + "file count mismatch across runs (expected 10, got 11)"},
        {{zorv_run(10, 10, static_cast<__int128>(1) << 100), zorv_run(10, 10, -5)},
         prefix + "Zorv checksum mismatch across runs (expected 1267650600228229401496703205376, got -5)"},
    };
    for (const Case& c : cases) {
        auto aggregate = aggregate_ssg_runs(c.runs);
        ASSERT_FALSE(aggregate) << c.message;
        EXPECT_EQ(aggregate.error(), c.message);
    }
    // A build time without a throughput is half a comparison, and it is refused even when there is
    // no second run to disagree with.
    SsgRunMetrics half = zorv_run(10);
    half.python_build_ms = 5;
    const SsgRunMetrics one_sided[] = {half};
    EXPECT_EQ(aggregate_ssg_runs(one_sided).error(), prefix + "inconsistent Python comparison presence across runs");
}

TEST(SsgStats, AggregationOfPythonRunsAndStages) {
    // Speedup is Python time over Zorv time, worked out per run: 20 / 10 = 2, 20 / 20 = 1, and a
    // Zorv time of 0 counts as 0 instead of dividing by zero.
    std::vector<SsgRunMetrics> runs{python_run(10, 20), python_run(0, 20), python_run(20, 20)};
    runs[0].zorv_stage = SsgStageProfile{1, 2};
    runs[1].zorv_stage = SsgStageProfile{3, 4};
    auto aggregate = aggregate_ssg_runs(runs);
    ASSERT_TRUE(aggregate) << aggregate.error();
    EXPECT_FALSE(aggregate->zorv_stage);  // one run lacked it
    ASSERT_TRUE(aggregate->speedup);
    EXPECT_EQ(aggregate->speedup->min, 0);  // the 0 ms run
    EXPECT_EQ(aggregate->speedup->max, 2);
    // No run carried a Python stage profile, so none appears, although the Python build times are
    // there.
    EXPECT_FALSE(aggregate->python_stage);
    EXPECT_EQ(aggregate->zorv_files, 10u);
}

TEST(SsgStats, Trends) {
    const SsgRunMetrics one[] = {zorv_run(10)};
    // The result has two layers: the outer one tells success from error, the inner one is empty
    // when there are too few runs to compare. One run is therefore a success without trends.
    auto none = analyze_ssg_trends(one);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    const SsgRunMetrics from_zero[] = {python_run(0, 20), python_run(10, 30)};
    auto trends = analyze_ssg_trends(from_zero);
    ASSERT_TRUE(trends && *trends);
    const SsgTrends& t = **trends;
    EXPECT_EQ(t.runs, 2u);
    // A change from 0 has no percentage, but the absolute delta of 10 is kept.
    EXPECT_FALSE(t.zorv_build_ms.percent);
    EXPECT_EQ(t.zorv_build_ms.delta, 10);
    ASSERT_TRUE(t.speedup);
    EXPECT_EQ(t.speedup->first, 0);
    // The last run's speedup is 30 / 10 = 3; the first is 0 because its Zorv time is 0.
    EXPECT_EQ(t.speedup->last, 3);
    EXPECT_FALSE(t.speedup->percent);
    ASSERT_TRUE(t.python_build_ms && t.python_build_ms->percent);
    // From 20 to 30 is a rise of 10, half of the first value.
    EXPECT_DOUBLE_EQ(*t.python_build_ms->percent, 50);

    const SsgRunMetrics mixed[] = {python_run(10, 20), zorv_run(10)};
    EXPECT_EQ(analyze_ssg_trends(mixed).error(),
              "Cannot analyze SSG benchmark trends: inconsistent Python comparison presence across runs");
}

TEST(SsgStats, WarningsNeedThreeRunsAndMeetTheThreshold) {
    const double two[] = {1, 100};
    // The median is 100 and the mean 103.333. The squared deviations average 22.22, so stddev is
    // 4.714 and CV is 4.714 / 103.333 = 4.56 %. Drift is 3.333 / 100 = 3.33 %.
    const double three[] = {100, 100, 110};
    auto pair = *compute_sample_stats(two);
    auto triple = *compute_sample_stats(three);
    std::vector<std::string> warnings;
    // Two runs stay silent even with a threshold of 0 and values as far apart as 1 and 100.
    ssg_variability_warning("X", pair, 0, warnings);
    ssg_range_spread_warning("X", pair, 0, warnings);
    EXPECT_TRUE(warnings.empty());
    ssg_range_spread_warning("Zorv build time", triple, 10, warnings);  // upper spread exactly 10 %
    ssg_mean_median_drift_warning("Zorv build time", triple, -3, warnings);  // counts as 0
    // A NaN threshold is also taken as 0, which the message shows as 0.00%.
    ssg_variability_warning("Zorv build time", triple, std::numeric_limits<double>::quiet_NaN(), warnings);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0],
              "Zorv build time range spread is high (lower 0.00%, upper 10.00% >= 10.00%; min 100.000, median "
              "100.000, max 110.000, runs 3)");
    EXPECT_EQ(warnings[1],
              "Zorv build time mean/median drift is high (3.33% >= 0.00%; median 100.000, mean 103.333, runs 3)");
    EXPECT_EQ(warnings[2],
              "Zorv build time variability is high (CV 4.56% >= 0.00%; median 100.000, mean 103.333, stddev 4.714, "
              "runs 3)");
    warnings.clear();
    ssg_trend_drift_warning("Zorv build time", trend_metric(100, 110), 10, warnings);
    ssg_trend_drift_warning("Zorv throughput", trend_metric(0, 110), 0, warnings);  // no percent: never
    // The drop is 10 %, short of the 10.5 threshold, so this adds nothing and only the first call
    // leaves a warning.
    ssg_trend_drift_warning("Zorv throughput", trend_metric(100, 90), 10.5, warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "Zorv build time trend drift is high (+10.00% >= 10.00%; first 100.000, last 110.000, delta +10.000)");
}

TEST(SsgReport, TrendDeltaForms) {
    // The sign is written even for no change, and a missing percentage becomes n/a. The last row
    // has a delta of negative zero, which must still print as +0.000.
    struct Case {
        TrendMetric trend;
        std::string_view unit;
        std::string text;
    } cases[] = {
        {trend_metric(100, 110), " ms", "+10.000 ms (+10.00%)"},
        {trend_metric(100, 100), " ms", "+0.000 ms (+0.00%)"},
        {trend_metric(2, 1), "x", "-1.000x (-50.00%)"},
        {trend_metric(0, 5), " files/sec", "+5.000 files/sec (n/a %)"},
        {TrendMetric{0, -0.0, -0.0, std::nullopt}, " ms", "+0.000 ms (n/a %)"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_trend_delta(c.trend, c.unit), c.text);
}

TEST(SsgReport, StageBreakdownAndHints) {
    // The three calls append to the same list, so the expected text below is their output in call
    // order.
    std::vector<std::string> lines;
    ssg_stage_breakdown_lines("Python", std::nullopt, lines);
    const double two[] = {2};
    // With equal stages the tie goes to read, and its share is 2 / (2 + 2) = 50 %.
    StageStats equal{*compute_sample_stats(two), *compute_sample_stats(two)};
    ssg_stage_breakdown_lines("Zorv", equal, lines);
    const double zero[] = {0};
    // With both medians at 0 there is no total to take a share of, so the bottleneck line is left
    // out.
    StageStats idle{*compute_sample_stats(zero), *compute_sample_stats(zero)};
    ssg_stage_breakdown_lines("Zorv", idle, lines);
    const std::vector<std::string> expected{
        "Python stage breakdown: unavailable (metrics not emitted by script)",
        "Zorv stage breakdown (median):",
        "  read stage: 2.000 ms",
        "  render/write stage: 2.000 ms",
        "  bottleneck: read (2.000 ms, 50.00% of profiled median)",
        "Zorv stage breakdown (median):",
        "  read stage: 0.000 ms",
        "  render/write stage: 0.000 ms",
    };
    EXPECT_EQ(lines, expected);
    // The thresholds come in the order CV, trend, mean/median, range spread. The negative CV is
    // shown as 0.00%, the value it has in effect.
    auto hints = ssg_tuning_hints({-1, 10, 7.5, 42});
    ASSERT_EQ(hints.size(), 5u);
    EXPECT_EQ(hints[4], "Current thresholds: CV 0.00%, trend 10.00%, mean/median 7.50%, range spread 42.00%");
}

TEST(SsgReport, OneRunHasSixLinesBeforeTheStatistics) {
    const SsgRunMetrics runs[] = {zorv_run(100)};
    auto aggregate = aggregate_ssg_runs(runs);
    ASSERT_TRUE(aggregate);
    auto lines = print_ssg_report(0, *aggregate, std::nullopt, std::nullopt, false, {0, 0, 0, 0});
    // Six lines of plain figures are followed by two of statistics. With one run each throughput
    // statistic equals that run's 100, and the deviation is 0.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[5], "Zorv checksum: 7");
    EXPECT_EQ(lines[7],
              "Zorv throughput (median): 100.00 files/sec [mean 100.00, p90 100.00, p95 100.00, min 100.00, max "
              "100.00, stddev 0.00]");
}

}  // namespace
}  // namespace zorv
