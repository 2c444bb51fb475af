// The report is built whole before anything is printed, so a failure
// after the runs never leaves half a report on standard output.
#include "benchmarks/ssg/report.hpp"

#include <cmath>

#include "benchmarks/decimal_text.hpp"
#include "benchmarks/metric_lines.hpp"

namespace zorv {

namespace {

// Turns the aggregated figures of the SSG benchmark into a list of text lines and returns it;
// nothing here writes to an output. print_ssg_report fixes the order: header and Zorv figures,
// then the optional gate, stage and Python parts, then trend_section and quality_section. Those
// two collect warnings first and add a heading with tuning hints only if there are some. The line
// helpers format values already computed elsewhere, and effective_threshold supplies each limit
// shown in the text.
std::string ms_stats_line(std::string_view label, const SampleStats& s) {
    auto f = [](double v) { return fixed_decimals(v, 3); };
    return std::string(label) + " (median): " + f(s.median) + " ms [mean " + f(s.mean) + ", p90 " + f(s.p90) +
           ", p95 " + f(s.p95) + ", min " + f(s.min) + ", max " + f(s.max) + ", stddev " + f(s.stddev) + "]";
}

// Same layout as ms_stats_line, with two decimals instead of three and files/sec after the median
// only.
std::string throughput_stats_line(std::string_view label, const SampleStats& s) {
    auto f = [](double v) { return fixed_decimals(v, 2); };
    return std::string(label) + " (median): " + f(s.median) + " files/sec [mean " + f(s.mean) + ", p90 " + f(s.p90) +
           ", p95 " + f(s.p95) + ", min " + f(s.min) + ", max " + f(s.max) + ", stddev " + f(s.stddev) + "]";
}

// The standard deviation is a spread, not a ratio: it has no "x".
std::string speedup_stats_line(std::string_view label, const SampleStats& s) {
    // The "x" is part of the formatter, so each value passed through it carries the suffix; the
    // deviation below calls fixed_decimals directly to go without.
    auto f = [](double v) { return fixed_decimals(v, 2) + "x"; };
    return std::string(label) + " (median): " + f(s.median) + " [mean " + f(s.mean) + ", p90 " + f(s.p90) + ", p95 " +
           f(s.p95) + ", min " + f(s.min) + ", max " + f(s.max) + ", stddev " + fixed_decimals(s.stddev, 2) + "]";
}

// `passed` picks both the word and the comparison sign; the two times are not compared again here.
// A narrow miss can therefore print equal numbers around ">", as with 100.0004 ms against a target
// of 100 ms.
std::string gate_line(const ThroughputGateResult& gate) {
    return std::string("Throughput gate [") + (gate.passed ? "PASS" : "FAIL") + "]: Zorv median build " +
           fixed_decimals(gate.observed_ms, 3) + " ms " + (gate.passed ? "<=" : ">") + " target " +
           fixed_decimals(gate.threshold_ms, 3) + " ms (margin " + signed_fixed_decimals(gate.headroom_ms, 3) +
           " ms, " + signed_fixed_decimals(gate.headroom_percent, 2) + "%)";
}

// `digits` applies to the first and last values only, as format_trend_delta uses its own
// precision. `unit` brings its own leading space where one is wanted: " ms" has it and "x" does
// not. A throughput going from 100 to 110 reads "100.00 files/sec → 110.00 files/sec", followed by
// the change in brackets.
std::string trend_line(std::string_view label, const TrendMetric& trend, int digits, std::string_view unit) {
    return "  " + std::string(label) + ": " + fixed_decimals(trend.first, digits) + std::string(unit) + " → " +
           fixed_decimals(trend.last, digits) + std::string(unit) + " [" + format_trend_delta(trend, unit) + "]";
}

std::string percent(double value) { return fixed_decimals(value, 2) + "%"; }

// Adds one indented bullet per item; the prefix lets warnings and "hint: " lines share a list
// under one heading.
void append_list(const std::vector<std::string>& items, std::string_view prefix, std::vector<std::string>& lines) {
    for (const std::string& item : items) lines.push_back("  - " + std::string(prefix) + item);
}

// Writes the first and last value of each metric, then the drift warnings. The Python and speedup
// metrics are optional one by one, so a run without Python still gets its Zorv trend.
void trend_section(const SsgTrends& trends, const SsgWarningThresholds& thresholds, std::vector<std::string>& lines) {
    lines.push_back("Measured trend (first→last across " + std::to_string(trends.runs) + " runs):");
    lines.push_back(trend_line("Zorv build time", trends.zorv_build_ms, 3, " ms"));
    lines.push_back(trend_line("Zorv throughput", trends.zorv_files_per_sec, 2, " files/sec"));
    if (trends.python_build_ms) lines.push_back(trend_line("Python build time", *trends.python_build_ms, 3, " ms"));
    if (trends.python_files_per_sec) {
        lines.push_back(trend_line("Python throughput", *trends.python_files_per_sec, 2, " files/sec"));
    }
    if (trends.speedup) lines.push_back(trend_line("Zorv/Python speedup", *trends.speedup, 2, "x"));
    // Two runs give only a first and a last value, so drift is not judged below three runs; the
    // trend lines above are still shown.
    if (trends.runs < 3) return;
    // Gathered apart from `lines` because the heading has to come first and is wanted only when a
    // warning exists.
    std::vector<std::string> warnings;
    ssg_trend_drift_warning("Zorv build time", trends.zorv_build_ms, thresholds.trend, warnings);
    ssg_trend_drift_warning("Zorv throughput", trends.zorv_files_per_sec, thresholds.trend, warnings);
    if (trends.python_build_ms) {
        ssg_trend_drift_warning("Python build time", *trends.python_build_ms, thresholds.trend, warnings);
    }
    if (trends.python_files_per_sec) {
        ssg_trend_drift_warning("Python throughput", *trends.python_files_per_sec, thresholds.trend, warnings);
    }
    if (trends.speedup) ssg_trend_drift_warning("Zorv vs Python speedup", *trends.speedup, thresholds.trend, warnings);
    if (warnings.empty()) return;
    // Shows the limit from effective_threshold instead of the raw setting, the same value the last
    // tuning hint repeats.
    lines.push_back("Trend stability warnings (drift >= " + percent(effective_threshold(thresholds.trend)) + "):");
    append_list(warnings, "", lines);
    append_list(ssg_tuning_hints(thresholds), "hint: ", lines);
}

// The metrics the quality checks look at, in report order.
std::vector<std::pair<std::string_view, const SampleStats*>> quality_metrics(const SsgAggregate& aggregate) {
    std::vector<std::pair<std::string_view, const SampleStats*>> metrics{
        {"Zorv build time", &aggregate.zorv_build_ms}, {"Zorv throughput", &aggregate.zorv_files_per_sec}};
    // Depends only on the stage figures being present, not on profile_async, so a stage can be
    // warned about although its breakdown was not printed.
    if (aggregate.zorv_stage) {
        metrics.emplace_back("Zorv read stage", &aggregate.zorv_stage->read);
        metrics.emplace_back("Zorv render/write stage", &aggregate.zorv_stage->render_write);
    }
    if (aggregate.python_build_ms) metrics.emplace_back("Python build time", &*aggregate.python_build_ms);
    if (aggregate.python_files_per_sec) metrics.emplace_back("Python throughput", &*aggregate.python_files_per_sec);
    if (aggregate.speedup) metrics.emplace_back("Zorv vs Python speedup", &*aggregate.speedup);
    return metrics;
}

void quality_section(const SsgAggregate& aggregate, const SsgWarningThresholds& thresholds,
                     std::vector<std::string>& lines) {
    // One list for each kind of check, so the report groups warnings by kind and, within a kind,
    // keeps the metric order of quality_metrics.
    std::vector<std::string> variability, drift, spread;
    auto metrics = quality_metrics(aggregate);
    for (const auto& [label, stats] : metrics) ssg_variability_warning(label, *stats, thresholds.variability, variability);
    for (const auto& [label, stats] : metrics) {
        ssg_mean_median_drift_warning(label, *stats, thresholds.mean_median_drift, drift);
    }
    for (const auto& [label, stats] : metrics) ssg_range_spread_warning(label, *stats, thresholds.range_spread, spread);
    // A single warning of any kind is enough for the section; with none, neither the heading nor
    // the hints appear.
    if (variability.empty() && drift.empty() && spread.empty()) return;
    // The heading states all three limits even if only one kind of check produced a warning.
    lines.push_back("Measurement quality warnings (CV >= " + percent(effective_threshold(thresholds.variability)) +
                    ", mean/median drift >= " + percent(effective_threshold(thresholds.mean_median_drift)) +
                    ", range spread >= " + percent(effective_threshold(thresholds.range_spread)) + "):");
    append_list(variability, "", lines);
    append_list(drift, "", lines);
    append_list(spread, "", lines);
    // trend_section adds the same hints, so a report with both kinds of warnings holds them twice.
    append_list(ssg_tuning_hints(thresholds), "hint: ", lines);
}

}  // namespace

std::vector<std::string> print_ssg_report(uint64_t warmup_runs, const SsgAggregate& aggregate,
                                          const std::optional<SsgTrends>& trends,
                                          const std::optional<ThroughputGateResult>& gate, bool profile_async,
                                          const SsgWarningThresholds& thresholds) {
    // The rule is 24 dashes, the length of the title above it; a changed title needs a changed
    // count.
    std::vector<std::string> lines{"Zorv async SSG benchmark", std::string(24, '-')};
    lines.push_back("Warmup runs: " + std::to_string(warmup_runs));
    // The number of runs is taken from the samples behind the Zorv build time, so it shows what
    // was measured rather than what was requested.
    lines.push_back("Runs: " + std::to_string(aggregate.zorv_build_ms.count));
    lines.push_back("Files rendered: " + std::to_string(aggregate.zorv_files));
    lines.push_back("Zorv checksum: " + checksum_text(aggregate.zorv_checksum));
    lines.push_back(ms_stats_line("Zorv build time", aggregate.zorv_build_ms));
    lines.push_back(throughput_stats_line("Zorv throughput", aggregate.zorv_files_per_sec));
    if (gate) lines.push_back(gate_line(*gate));
    if (profile_async) ssg_stage_breakdown_lines("Zorv", aggregate.zorv_stage, lines);
    // Python lines need both the build time and the throughput; with one missing, the whole block
    // is left out, along with the speedup and the Python stage breakdown.
    if (aggregate.python_build_ms && aggregate.python_files_per_sec) {
        lines.push_back(ms_stats_line("Python build time", *aggregate.python_build_ms));
        lines.push_back(throughput_stats_line("Python throughput", *aggregate.python_files_per_sec));
        if (aggregate.speedup) lines.push_back(speedup_stats_line("Zorv speedup vs Python", *aggregate.speedup));
        if (profile_async) ssg_stage_breakdown_lines("Python", aggregate.python_stage, lines);
    }
    if (trends) trend_section(*trends, thresholds, lines);
    // Comes last and is called in every case, since it adds nothing when there is no warning.
    quality_section(aggregate, thresholds, lines);
    return lines;
}

// Adds the median of both stages and names the slower one. Missing stage figures give one line
// saying so instead of an error, because the measured script may not emit them.
void ssg_stage_breakdown_lines(std::string_view name, const std::optional<StageStats>& stage,
                               std::vector<std::string>& lines) {
    const std::string who(name);
    if (!stage) {
        lines.push_back(who + " stage breakdown: unavailable (metrics not emitted by script)");
        return;
    }
    double read = stage->read.median;
    double write = stage->render_write.median;
    lines.push_back(who + " stage breakdown (median):");
    lines.push_back("  read stage: " + fixed_decimals(read, 3) + " ms");
    lines.push_back("  render/write stage: " + fixed_decimals(write, 3) + " ms");
    // The sum of two separate medians, which need not equal the median of the runs' totals; the
    // share below refers to this sum.
    double total = read + write;
    // Stops before dividing by zero. Written as a negation so that a NaN total ends here too,
    // which `total <= 0` would let through.
    if (!(total > 0)) return;
    // A tie counts as read. With 30 ms read and 10 ms render/write the total is 40 ms, and the
    // line names read with 75 percent.
    bool read_leads = read >= write;
    double value = read_leads ? read : write;
    lines.push_back(std::string("  bottleneck: ") + (read_leads ? "read" : "render/write") + " (" +
                    fixed_decimals(value, 3) + " ms, " + percent(value / total * 100) + " of profiled median)");
}

// Gives the change as an amount with its unit, then as a percentage. The plus sign is added by
// hand while a minus comes from the number itself: a delta of -1.5 with " ms" and -3 percent reads
// "-1.500 ms (-3.00%)".
std::string format_trend_delta(const TrendMetric& trend, std::string_view unit) {
    // A zero delta reads "+0.000" whatever the sign of the zero.
    std::string text = trend.delta >= 0 ? "+" + fixed_decimals(std::fabs(trend.delta), 3)
                                        : fixed_decimals(trend.delta, 3);
    text += unit;
    // No percentage was computed for this trend, so the text says so instead of showing a made-up
    // zero.
    if (!trend.percent) return text + " (n/a %)";
    // Goes by the sign of the percentage itself, and fabs again keeps a negative zero from
    // printing as "+-0.00".
    if (*trend.percent >= 0) return text + " (+" + fixed_decimals(std::fabs(*trend.percent), 2) + "%)";
    return text + " (" + fixed_decimals(*trend.percent, 2) + "%)";
}

// Shared by the trend and quality sections. Four lines name the option for each limit and the
// fifth lists the limits in force, so whoever reads a warning sees what to change and from which
// value.
std::vector<std::string> ssg_tuning_hints(const SsgWarningThresholds& thresholds) {
    return {
        "Tune CV sensitivity with --variability-warning-threshold <PERCENT>",
        "Tune trend sensitivity with --trend-warning-threshold <PERCENT>",
        "Tune skew sensitivity with --mean-median-drift-warning-threshold <PERCENT>",
        "Tune range-spread sensitivity with --range-spread-warning-threshold <PERCENT>",
        "Current thresholds: CV " + percent(effective_threshold(thresholds.variability)) + ", trend " +
            percent(effective_threshold(thresholds.trend)) + ", mean/median " +
            percent(effective_threshold(thresholds.mean_median_drift)) + ", range spread " +
            percent(effective_threshold(thresholds.range_spread)),
    };
}

}  // namespace zorv
