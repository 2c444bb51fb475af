#pragma once
// The text report of the static-site benchmark, as lines without their
// line ends: counts, statistics, the gate, stage breakdowns, trends and the
// two warning blocks with their tuning hints.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "benchmarks/ssg/stats.hpp"

namespace zorv {

// In the order variability, trend, mean/median drift, range spread.
struct SsgWarningThresholds {
    double variability = 5;
    double trend = 10;
    double mean_median_drift = 7.5;
    double range_spread = 42;
};

std::vector<std::string> print_ssg_report(uint64_t warmup_runs, const SsgAggregate& aggregate,
                                          const std::optional<SsgTrends>& trends,
                                          const std::optional<ThroughputGateResult>& gate, bool profile_async,
                                          const SsgWarningThresholds& thresholds);

void ssg_stage_breakdown_lines(std::string_view name, const std::optional<StageStats>& stage,
                               std::vector<std::string>& lines);
// The text inside the brackets of a trend line, e.g. "+10.000 ms (+10.00%)".
std::string format_trend_delta(const TrendMetric& trend, std::string_view unit);
std::vector<std::string> ssg_tuning_hints(const SsgWarningThresholds& thresholds);

}  // namespace zorv
