// Statistics over the measured runs. The Python figures are all-or-nothing
// across runs: a comparison that some runs lack cannot be summarised.
#include "benchmarks/ssg/stats.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "benchmarks/decimal_text.hpp"
#include "benchmarks/metric_lines.hpp"
#include "interpreter/value_display.hpp"

namespace zorv {

namespace {

// The cutoff, about 2.2e-16, below which a mean, median or first value counts as zero and is not
// used as a divisor.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// The IEEE total order as a signed integer key: negative NaN first, then
// -inf through +inf, then positive NaN.
int64_t total_order_key(double value) {
    // For a negative value `bits >> 63` is all ones, and the unsigned shift by 1 clears the top
    // bit of that mask. The XOR then flips everything except the sign, so a larger magnitude gets
    // a smaller key. For a positive value the mask is 0 and the bits stay. Thus -0.0 gets key -1,
    // just below the 0 of +0.0.
    auto bits = std::bit_cast<int64_t>(value);
    return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

double percentile(const std::vector<double>& sorted, double q) {
    double rank = q * static_cast<double>(sorted.size() - 1);
    auto lo = static_cast<size_t>(std::floor(rank));
    auto hi = static_cast<size_t>(std::ceil(rank));
    // A whole rank, as with a single value, names one element. Returning it directly also avoids
    // subtracting an infinite value from itself, which would give NaN.
    if (lo == hi) return sorted[lo];
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (rank - static_cast<double>(lo));
}

// Python figures are complete when every run has both; partly present is an error.
Result<bool, std::string> python_presence(std::span<const SsgRunMetrics> runs, std::string_view prefix) {
    // all_of is true for an empty list, so callers turn that case away before they ask.
    bool complete = std::all_of(runs.begin(), runs.end(), [](const SsgRunMetrics& run) {
        return run.python_build_ms && run.python_files_per_sec;
    });
    bool any = std::any_of(runs.begin(), runs.end(), [](const SsgRunMetrics& run) {
        return run.python_build_ms || run.python_files_per_sec;
    });
    // A run with only one of the two figures is enough to land here, even if no other run has any.
    if (!complete && any) {
        return fail(std::string(prefix) + ": inconsistent Python comparison presence across runs");
    }
    return complete;
}

// Above 1 means Zorv was faster: 300 ms against 100 ms gives 3. A Zorv time of 0 gives 0 rather
// than infinity.
double run_speedup(double python_ms, double zorv_ms) { return zorv_ms > 0 ? python_ms / zorv_ms : 0; }

// Turns the empty result of compute_sample_stats, which only an empty list causes, into a message
// that names the metric.
Result<SampleStats, std::string> stats_of(const std::vector<double>& values, std::string_view metric) {
    auto stats = compute_sample_stats(values);
    if (!stats) return fail("Cannot aggregate " + std::string(metric) + " metrics");
    return *stats;
}

// The pair is summarised only when every run contributed a stage profile.
Result<std::optional<StageStats>, std::string> stage_stats(const std::vector<double>& read,
                                                           const std::vector<double>& render_write, size_t runs,
                                                           std::string_view who) {
    // collect_run adds a read and a write time together, and only for runs with a profile, so a
    // short list means some run had none. Four profiles in five runs give an empty result, not an
    // error, unlike a partly present Python comparison.
    if (read.size() != runs || render_write.size() != runs) return std::optional<StageStats>();
    std::string base = std::string(who) + " stage profile ";
    auto read_stats = stats_of(read, base + "read");
    if (!read_stats) return fail(std::move(read_stats).error());
    auto write_stats = stats_of(render_write, base + "render/write");
    if (!write_stats) return fail(std::move(write_stats).error());
    return std::optional<StageStats>(StageStats{*read_stats, *write_stats});
}

// One list per metric, in run order. The stage lists may be shorter than the others, and the
// Python and speedup lists stay empty when nothing is compared.
struct Collected {
    std::vector<double> zorv_build, zorv_throughput, zorv_read, zorv_write;
    std::vector<double> python_build, python_throughput, python_read, python_write, speedup;
};

// `first` is the reference each run is held against, itself included, and `python` must be the
// answer of python_presence for the whole list.
Status<std::string> collect_run(const SsgRunMetrics& run, const SsgRunMetrics& first, bool python, Collected& into) {
    const std::string prefix = "Cannot aggregate SSG benchmark results: ";
    // Differing counts or checksums mean the runs did not do the same work, so their times must
    // not be summarised together.
    if (run.zorv_files != first.zorv_files) {
        return fail(prefix + "file count mismatch across runs (expected " + std::to_string(first.zorv_files) +
                    ", got " + std::to_string(run.zorv_files) + ")");
    }
    if (run.zorv_checksum != first.zorv_checksum) {
        return fail(prefix + "Zorv checksum mismatch across runs (expected " + checksum_text(first.zorv_checksum) +
                    ", got " + checksum_text(run.zorv_checksum) + ")");
    }
    into.zorv_build.push_back(run.zorv_build_ms);
    into.zorv_throughput.push_back(run.zorv_files_per_sec);
    if (run.zorv_stage) {
        into.zorv_read.push_back(run.zorv_stage->read_ms);
        into.zorv_write.push_back(run.zorv_stage->render_write_ms);
    }
    if (!python) return Unit{};
    // When `python` comes from python_presence both values are there; the two tests keep the
    // dereferences below valid in their own right.
    if (!run.python_build_ms) return fail(prefix + "missing Python build metric");
    if (!run.python_files_per_sec) return fail(prefix + "missing Python throughput metric");
    into.python_build.push_back(*run.python_build_ms);
    into.python_throughput.push_back(*run.python_files_per_sec);
    if (run.python_stage) {
        into.python_read.push_back(run.python_stage->read_ms);
        into.python_write.push_back(run.python_stage->render_write_ms);
    }
    // The ratio is taken per run, so the median speedup is a median of ratios. Python times 200,
    // 300, 400 against Zorv times 100, 100, 400 give 2, 3, 1 and a median of 2, while the ratio of
    // the medians would be 3.
    into.speedup.push_back(run_speedup(*run.python_build_ms, run.zorv_build_ms));
    return Unit{};
}

// Call only after every run passed collect_run with `python` true, as the empty lists would fail
// otherwise. On failure `aggregate` may be partly filled; aggregate_ssg_runs then discards it.
Status<std::string> summarise_python(const Collected& c, size_t runs, SsgAggregate& aggregate) {
    auto stage = stage_stats(c.python_read, c.python_write, runs, "Python");
    if (!stage) return fail(std::move(stage).error());
    aggregate.python_stage = *stage;
    auto build = stats_of(c.python_build, "Python build");
    if (!build) return fail(std::move(build).error());
    auto throughput = stats_of(c.python_throughput, "Python throughput");
    if (!throughput) return fail(std::move(throughput).error());
    auto speedup = stats_of(c.speedup, "Zorv vs Python speedup");
    if (!speedup) return fail(std::move(speedup).error());
    aggregate.python_build_ms = *build;
    aggregate.python_files_per_sec = *throughput;
    aggregate.speedup = *speedup;
    return Unit{};
}

std::string percent_text(double value) { return fixed_decimals(value, 2) + "%"; }

}  // namespace

std::optional<SampleStats> compute_sample_stats(std::span<const double> values) {
    if (values.empty()) return std::nullopt;
    const size_t n = values.size();
    double sum = 0;
    for (double value : values) sum += value;
    SampleStats stats;
    stats.count = n;
    stats.mean = sum / static_cast<double>(n);
    // Sorting a copy leaves the caller's values in run order.
    std::vector<double> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end(),
              [](double a, double b) { return total_order_key(a) < total_order_key(b); });
    stats.min = sorted.front();
    stats.max = sorted.back();
    // With five values this is index 2; with four it is the mean of indices 1 and 2, so 10, 20,
    // 30, 40 give 25.
    stats.median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) * 0.5;
    // With few runs these lie close to the maximum: for 100 and 200 the results are 190 and 195.
    stats.p90 = percentile(sorted, 0.9);
    stats.p95 = percentile(sorted, 0.95);
    double squares = 0;
    for (double value : values) squares += (value - stats.mean) * (value - stats.mean);
    // Dividing by n gives 0 for a single value rather than a division by zero. For 90, 100, 110
    // the squares sum to 200, and the root of 200 / 3 is about 8.165.
    stats.stddev = std::sqrt(squares / static_cast<double>(n));
    return stats;
}

TrendMetric trend_metric(double first, double last) {
    TrendMetric trend{first, last, last - first, std::nullopt};
    // Dividing by the magnitude keeps the sign of the percentage equal to that of the delta: from
    // -50 to -40 is +20%, not -20%. From 100 to 110 is +10%.
    if (std::fabs(first) > kEpsilon) trend.percent = trend.delta / std::fabs(first) * 100;
    return trend;
}

Result<SsgAggregate, std::string> aggregate_ssg_runs(std::span<const SsgRunMetrics> runs) {
    if (runs.empty()) return fail(std::string("Cannot aggregate SSG benchmark results: no runs provided"));
    // Presence is settled over all runs before any is collected, because collect_run has to know
    // whether to demand Python figures.
    auto python = python_presence(runs, "Cannot aggregate SSG benchmark results");
    if (!python) return fail(std::move(python).error());
    Collected collected;
    for (const SsgRunMetrics& run : runs) {
        if (auto added = collect_run(run, runs.front(), *python, collected); !added) return fail(std::move(added).error());
    }
    SsgAggregate aggregate;
    auto zorv_stage = stage_stats(collected.zorv_read, collected.zorv_write, runs.size(), "Zorv");
    if (!zorv_stage) return fail(std::move(zorv_stage).error());
    aggregate.zorv_stage = *zorv_stage;
    // Without a comparison the Python and speedup fields of the aggregate stay empty.
    if (*python) {
        if (auto done = summarise_python(collected, runs.size(), aggregate); !done) return fail(std::move(done).error());
    }
    auto build = stats_of(collected.zorv_build, "Zorv build");
    if (!build) return fail(std::move(build).error());
    auto throughput = stats_of(collected.zorv_throughput, "Zorv throughput");
    if (!throughput) return fail(std::move(throughput).error());
    aggregate.zorv_build_ms = *build;
    aggregate.zorv_files_per_sec = *throughput;
    // The first run can speak for all, as collect_run has rejected any run whose checksum or file
    // count differs.
    aggregate.zorv_checksum = runs.front().zorv_checksum;
    aggregate.zorv_files = runs.front().zorv_files;
    return aggregate;
}

Result<std::optional<SsgTrends>, std::string> analyze_ssg_trends(std::span<const SsgRunMetrics> runs) {
    if (runs.size() < 2) return std::optional<SsgTrends>();
    auto python = python_presence(runs, "Cannot analyze SSG benchmark trends");
    if (!python) return fail(std::move(python).error());
    // Only the two end runs shape the trend: builds of 100, 300 and 105 ms give +5%. Runs in
    // between matter just for the presence check above.
    const SsgRunMetrics& first = runs.front();
    const SsgRunMetrics& last = runs.back();
    SsgTrends trends;
    trends.zorv_build_ms = trend_metric(first.zorv_build_ms, last.zorv_build_ms);
    trends.zorv_files_per_sec = trend_metric(first.zorv_files_per_sec, last.zorv_files_per_sec);
    trends.runs = runs.size();
    if (!*python) return std::optional<SsgTrends>(trends);
    const std::string prefix = "Cannot analyze trends: ";
    // A true presence answer already covers both end runs; these tests guard the dereferences that
    // follow.
    if (!first.python_build_ms) return fail(prefix + "first run missing Python build metric");
    if (!last.python_build_ms) return fail(prefix + "last run missing Python build metric");
    if (!first.python_files_per_sec) return fail(prefix + "first run missing Python throughput metric");
    if (!last.python_files_per_sec) return fail(prefix + "last run missing Python throughput metric");
    trends.python_build_ms = trend_metric(*first.python_build_ms, *last.python_build_ms);
    trends.python_files_per_sec = trend_metric(*first.python_files_per_sec, *last.python_files_per_sec);
    // Each end uses its own ratio. With Python steady at 300 ms and Zorv going from 100 to 150 ms,
    // the speedup falls from 3 to 2, a trend of -33.33%.
    trends.speedup = trend_metric(run_speedup(*first.python_build_ms, first.zorv_build_ms),
                                  run_speedup(*last.python_build_ms, last.zorv_build_ms));
    return std::optional<SsgTrends>(trends);
}

Result<ThroughputGateResult, std::string> check_ssg_throughput_gate(double observed_median_ms, double threshold_ms) {
    // NaN and infinity are refused here, so the comparison that sets `passed` is meaningful. A
    // median of 0 is allowed.
    if (!std::isfinite(observed_median_ms) || observed_median_ms < 0) {
        return fail("SSG throughput gate observed median must be finite and >= 0.0 ms, got " +
                    display_float(observed_median_ms));
    }
    // Zero is refused for the threshold, unlike the median, because the headroom percentage
    // divides by it.
    if (!std::isfinite(threshold_ms) || threshold_ms <= 0) {
        return fail("SSG throughput gate threshold must be finite and > 0.0 ms, got " + display_float(threshold_ms));
    }
    ThroughputGateResult gate;
    gate.threshold_ms = threshold_ms;
    gate.observed_ms = observed_median_ms;
    // A threshold of 200 ms and a median of 150 ms leave 50 ms or 25%; a median of 250 ms gives
    // -50 ms, -25% and a failed gate. A median equal to the threshold passes with no headroom.
    gate.headroom_ms = threshold_ms - observed_median_ms;
    gate.headroom_percent = gate.headroom_ms / threshold_ms * 100;
    gate.passed = observed_median_ms <= threshold_ms;
    return gate;
}

// A NaN limit would make each `>=` test below false and silence the warnings. At 0 even a spread
// of 0% reaches the limit, so every metric that can be tested warns.
double effective_threshold(double threshold) { return std::isnan(threshold) || threshold < 0 ? 0 : threshold; }

void ssg_variability_warning(std::string_view label, const SampleStats& stats, double threshold,
                             std::vector<std::string>& warnings) {
    // Needs three runs and a mean fit to divide by; the negated comparison also turns away a NaN
    // mean.
    if (stats.count < 3 || !(std::fabs(stats.mean) > kEpsilon)) return;
    double limit = effective_threshold(threshold);
    // For 90, 100, 110 the spread is 8.165 / 100, about 8.17%, which exceeds a limit of 5%.
    double cv = stats.stddev / std::fabs(stats.mean) * 100;
    // A value exactly at the limit warns, while a NaN result fails the comparison and does not.
    if (!(cv >= limit)) return;
    warnings.push_back(std::string(label) + " variability is high (CV " + percent_text(cv) +
                       " >= " + percent_text(limit) + "; median " + fixed_decimals(stats.median, 3) + ", mean " +
                       fixed_decimals(stats.mean, 3) + ", stddev " + fixed_decimals(stats.stddev, 3) + ", runs " +
                       std::to_string(stats.count) + ")");
}

void ssg_mean_median_drift_warning(std::string_view label, const SampleStats& stats, double threshold,
                                   std::vector<std::string>& warnings) {
    // The divisor is the median here, so it is the one that must not be near zero.
    if (stats.count < 3 || !(std::fabs(stats.median) > kEpsilon)) return;
    double limit = effective_threshold(threshold);
    // A few outliers pull the mean but hardly the median: 100, 100, 130 have mean 110 and median
    // 100, a drift of 10%. The direction is dropped.
    double drift = std::fabs((stats.mean - stats.median) / stats.median) * 100;
    if (!(drift >= limit)) return;
    warnings.push_back(std::string(label) + " mean/median drift is high (" + percent_text(drift) + " >= " +
                       percent_text(limit) + "; median " + fixed_decimals(stats.median, 3) + ", mean " +
                       fixed_decimals(stats.mean, 3) + ", runs " + std::to_string(stats.count) + ")");
}

void ssg_range_spread_warning(std::string_view label, const SampleStats& stats, double threshold,
                              std::vector<std::string>& warnings) {
    if (stats.count < 3 || !(std::fabs(stats.median) > kEpsilon)) return;
    double limit = effective_threshold(threshold);
    // Each side is measured from the median by itself, and one side over the limit is enough. With
    // min 90, median 100 and max 150 the sides are 10% and 50%, so a limit of 42% warns because of
    // the upper one.
    double lower = std::fabs((stats.median - stats.min) / stats.median) * 100;
    double upper = std::fabs((stats.max - stats.median) / stats.median) * 100;
    if (!(lower >= limit || upper >= limit)) return;
    warnings.push_back(std::string(label) + " range spread is high (lower " + percent_text(lower) + ", upper " +
                       percent_text(upper) + " >= " + percent_text(limit) + "; min " + fixed_decimals(stats.min, 3) +
                       ", median " + fixed_decimals(stats.median, 3) + ", max " + fixed_decimals(stats.max, 3) +
                       ", runs " + std::to_string(stats.count) + ")");
}

void ssg_trend_drift_warning(std::string_view label, const TrendMetric& trend, double threshold,
                             std::vector<std::string>& warnings) {
    // No percentage means the first value was too close to zero for a relative drift. There is no
    // minimum of three runs here, as a trend needs just two.
    if (!trend.percent) return;
    double limit = effective_threshold(threshold);
    // The magnitude is tested, so a change for the better warns too: 100 to 80 is -20%, which
    // passes a limit of 10%, and the text keeps the sign.
    if (!(std::fabs(*trend.percent) >= limit)) return;
    warnings.push_back(std::string(label) + " trend drift is high (" + signed_fixed_decimals(*trend.percent, 2) +
                       "% >= " + percent_text(limit) + "; first " + fixed_decimals(trend.first, 3) + ", last " +
                       fixed_decimals(trend.last, 3) + ", delta " + signed_fixed_decimals(trend.delta, 3) + ")");
}

}  // namespace zorv
