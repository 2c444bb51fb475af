#pragma once
// The figures of the static-site benchmark: one record per measured run,
// the summary statistics over the runs, the first-to-last trends, the
// throughput gate and the warnings that flag noisy or drifting runs.
// Everything here is pure; failures come back as messages.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace zorv {

// Summary of a non-empty list of doubles; `stddev` is the population one.
struct SampleStats {
    uint64_t count = 0;
    double mean = 0;
    double median = 0;
    double p90 = 0;
    double p95 = 0;
    double min = 0;
    double max = 0;
    double stddev = 0;
};

// Nothing for an empty list. Sorting follows the total order of doubles,
// so NaN values sit at the ends instead of breaking the sort.
std::optional<SampleStats> compute_sample_stats(std::span<const double> values);

struct SsgStageProfile {
    double read_ms = 0;
    double render_write_ms = 0;
};

// The figures one run's metric lines gave.
struct SsgRunMetrics {
    uint64_t zorv_files = 0;
    double zorv_build_ms = 0;
    double zorv_files_per_sec = 0;
    __int128 zorv_checksum = 0;
    std::optional<SsgStageProfile> zorv_stage;
    std::optional<double> python_build_ms;
    std::optional<double> python_files_per_sec;
    std::optional<SsgStageProfile> python_stage;
};

struct StageStats {
    SampleStats read;
    SampleStats render_write;
};

struct SsgAggregate {
    SampleStats zorv_build_ms;
    SampleStats zorv_files_per_sec;
    __int128 zorv_checksum = 0;
    uint64_t zorv_files = 0;
    std::optional<StageStats> zorv_stage;
    std::optional<StageStats> python_stage;
    std::optional<SampleStats> python_build_ms;
    std::optional<SampleStats> python_files_per_sec;
    std::optional<SampleStats> speedup;
};

// `percent` is absent when the first value is too close to zero to divide by.
struct TrendMetric {
    double first = 0;
    double last = 0;
    double delta = 0;
    std::optional<double> percent;
};

TrendMetric trend_metric(double first, double last);

struct SsgTrends {
    TrendMetric zorv_build_ms;
    TrendMetric zorv_files_per_sec;
    std::optional<TrendMetric> python_build_ms;
    std::optional<TrendMetric> python_files_per_sec;
    std::optional<TrendMetric> speedup;
    uint64_t runs = 0;
};

struct ThroughputGateResult {
    double threshold_ms = 0;
    double observed_ms = 0;
    double headroom_ms = 0;
    double headroom_percent = 0;
    bool passed = false;
};

Result<SsgAggregate, std::string> aggregate_ssg_runs(std::span<const SsgRunMetrics> runs);
// Nothing for fewer than two runs.
Result<std::optional<SsgTrends>, std::string> analyze_ssg_trends(std::span<const SsgRunMetrics> runs);
Result<ThroughputGateResult, std::string> check_ssg_throughput_gate(double observed_median_ms, double threshold_ms);

// A threshold as the checks use it: negative and NaN count as 0.
double effective_threshold(double threshold);

// Each appends at most one warning text for the labelled metric.
void ssg_variability_warning(std::string_view label, const SampleStats& stats, double threshold,
                             std::vector<std::string>& warnings);
void ssg_mean_median_drift_warning(std::string_view label, const SampleStats& stats, double threshold,
                                   std::vector<std::string>& warnings);
void ssg_range_spread_warning(std::string_view label, const SampleStats& stats, double threshold,
                              std::vector<std::string>& warnings);
void ssg_trend_drift_warning(std::string_view label, const TrendMetric& trend, double threshold,
                             std::vector<std::string>& warnings);

}  // namespace zorv
