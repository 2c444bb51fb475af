// The bench report: statistics of the samples, the duration format, and
// the banner, detail blocks, comparison table and summary built from them.
#include "benchmarks/mod.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "benchmarks/decimal_text.hpp"
#include "benchmarks/report_output.hpp"
#include "builtins/strings.hpp"
#include "errors/sgr_writer.hpp"

namespace zorv {

namespace {

// Shared by the rules and the centred titles, so a title sits in the middle of the rules around
// it.
constexpr size_t kWidth = 80;

// The title in `width` columns, the odd filling space after it.
std::string centred(std::string_view title, size_t width) {
    // Counted in characters, not bytes, so a title with multi-byte letters is still centred.
    size_t length = utf8_char_count(title);
    // Besides leaving a long title whole, this keeps the unsigned subtraction below from wrapping
    // to a huge count of spaces.
    if (length >= width) return std::string(title);
    // "Zorv Performance Benchmarks" has 27 characters: of the 53 spaces left in 80 columns, 26 go
    // before it and 27 after.
    size_t before = (width - length) / 2;
    return std::string(before, ' ') + std::string(title) + std::string(width - length - before, ' ');
}

// Converting a double outside the range of uint64_t is undefined behaviour, so both ends are
// caught before the cast.
uint64_t truncated_ns(double value) {
    // Written as a negated comparison so that NaN, which fails every ordered comparison, also
    // gives 0.
    if (!(value >= 0)) return 0;
    // The limit is 2^64, the first double that no longer fits; UINT64_MAX itself has no exact
    // double.
    if (value >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<uint64_t>(value);
}

// Compares against the room left above b, so the test itself cannot overflow.
uint64_t saturating_sum(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The first result for the runtime decides. If it failed or has no samples the answer is nothing,
// the same as for a runtime without a result.
std::optional<uint64_t> mean_of(const BenchmarkResult& benchmark, BenchRuntime runtime) {
    for (const RuntimeResult& result : benchmark.results) {
        if (result.runtime == runtime) return runtime_mean(result);
    }
    return std::nullopt;
}

std::string mean_cell(std::optional<uint64_t> mean) { return mean ? format_duration_human(*mean) : "N/A"; }

// 3000 over 2000 gives "1.50x". Callers pass the interpreter's time first, so a figure above 1
// means the other runtime was faster.
std::string ratio_text(uint64_t numerator, uint64_t denominator) {
    return fixed_decimals(static_cast<double>(numerator) / static_cast<double>(denominator), 2) + "x";
}

// One table line: the name in 30 columns, four cells in 15, one space apart.
std::string table_line(std::string_view name, const std::string (&cells)[4]) {
    std::string line = string_pad_right(name, 30, " ");
    // Headings and figures both come through here, so they share the same right-aligned columns.
    for (const std::string& cell : cells) {
        line += ' ';
        line += string_pad_left(cell, 15, " ");
    }
    line += '\n';
    return line;
}

void append_stat_line(std::string& out, std::string_view label, std::string_view codes, uint64_t value) {
    out += label;
    sgr::append_painted(out, codes, format_duration_human(value));
    out += '\n';
}

// The labels carry their own trailing spaces, so the five durations start in the same column.
void append_success(std::string& out, const RuntimeResult& result, const DurationStats& stats) {
    sgr::append_painted(out, sgr::bold_green, "✓");
    out += ' ';
    sgr::append_painted(out, sgr::bright_white, result.name);
    out += " (";
    sgr::append_painted(out, sgr::cyan, bench_runtime_label(result.runtime));
    out += ")\n";
    append_stat_line(out, "  Mean:   ", sgr::yellow, stats.mean);
    append_stat_line(out, "  Median: ", sgr::yellow, stats.median);
    append_stat_line(out, "  Min:    ", sgr::green, stats.min);
    append_stat_line(out, "  Max:    ", sgr::red, stats.max);
    append_stat_line(out, "  StdDev: ", sgr::blue, stats.stddev);
    out += "  Samples: " + std::to_string(stats.count) + "\n";
}

void append_failure(std::string& out, const RuntimeResult& result) {
    sgr::append_painted(out, sgr::bold_red, "✗");
    out += ' ';
    // Joined before painting, so one style covers name, runtime and error text alike.
    std::string text = result.name + " (" + std::string(bench_runtime_label(result.runtime)) + ") - " +
                       result.error.value_or("Unknown error");
    sgr::append_painted(out, sgr::red, text);
    out += '\n';
}

}  // namespace

std::optional<DurationStats> compute_duration_stats(std::span<const uint64_t> samples) {
    if (samples.empty()) return std::nullopt;
    DurationStats stats;
    stats.count = samples.size();
    // 128 bits wide because the sum of 64-bit samples can pass 2^64; their mean always fits again.
    unsigned __int128 sum = 0;
    for (uint64_t sample : samples) sum += sample;
    stats.mean = static_cast<uint64_t>(sum / samples.size());
    // Sorts a copy: the span only views the caller's samples, whose order must stay.
    std::vector<uint64_t> sorted(samples.begin(), samples.end());
    std::sort(sorted.begin(), sorted.end());
    // For 10, 20, 30, 40 the middle is 2, so the median is the mean of sorted[1] and sorted[2],
    // 25. For three samples the middle is 1, the median itself.
    size_t middle = sorted.size() / 2;
    if (sorted.size() % 2 == 1) {
        stats.median = sorted[middle];
    } else {
        unsigned __int128 pair = static_cast<unsigned __int128>(sorted[middle - 1]) + sorted[middle];
        stats.median = static_cast<uint64_t>(pair / 2);
    }
    stats.min = sorted.front();
    stats.max = sorted.back();
    // The deviation is taken from the truncated mean, the one the report shows. For samples 1 and
    // 2 that is 1, the squares add up to 1, and the root of 0.5 is cut to 0.
    double mean = static_cast<double>(stats.mean);
    double squares = 0;
    for (uint64_t sample : samples) {
        // Subtracted as doubles, since a sample below the mean would wrap in unsigned arithmetic.
        double difference = static_cast<double>(sample) - mean;
        squares += difference * difference;
    }
    // For 10, 20, 30, 40 the mean is 25 and the squares add up to 500; the root of 500 / 4 is
    // 11.18, stored as 11. A single sample gives 0.
    stats.stddev = truncated_ns(std::sqrt(squares / static_cast<double>(samples.size())));
    return stats;
}

std::optional<uint64_t> runtime_mean(const RuntimeResult& result) {
    // Must come before the statistics: a result that failed midway still holds the samples taken
    // before the failure.
    if (!result.success) return std::nullopt;
    auto stats = compute_duration_stats(result.samples);
    if (!stats) return std::nullopt;
    return stats->mean;
}

// The unit is chosen on the whole count, before any rounding: 999 prints as "999 ns", 1500 as
// "1.50 µs".
std::string format_duration_human(uint64_t t) {
    if (t <= 999) return std::to_string(t) + " ns";
    double value = static_cast<double>(t);
    if (t <= 999'999) return fixed_decimals(value / 1e3, 2) + " µs";
    if (t <= 999'999'999) return fixed_decimals(value / 1e6, 2) + " ms";
    return fixed_decimals(value / 1e9, 2) + " s";
}

void print_benchmark_banner() {
    std::string rule(kWidth, '=');
    std::string out;
    sgr::append_painted(out, sgr::bright_blue, rule);
    out += '\n';
    // Centred first and painted after, so the style codes are not counted as columns.
    sgr::append_painted(out, sgr::bold_bright_white, centred("Zorv Performance Benchmarks", kWidth));
    out += '\n';
    sgr::append_painted(out, sgr::bright_blue, rule);
    out += "\n\n";
    write_report(out);
    // Shows the banner at once, as the benchmarks run only after it and may take long.
    std::fflush(stdout);
}

void print_benchmark_details(const BenchmarkResult& benchmark) {
    std::string out = "\n" + benchmark.name + "\n";
    for (const RuntimeResult& result : benchmark.results) {
        if (!result.success) {
            append_failure(out, result);
            continue;
        }
        // A successful result without samples, as from zero iterations, prints no block at all.
        if (auto stats = compute_duration_stats(result.samples)) append_success(out, result, *stats);
    }
    write_report(out);
}

std::string build_section_header(std::string_view title) {
    std::string rule(kWidth, '=');
    return rule + "\n" + centred(title, kWidth) + "\n" + rule + "\n\n";
}

std::string build_comparison_table(std::span<const BenchmarkResult> benchmarks) {
    std::string out = "\n" + build_section_header("Performance Comparison");
    out += table_line("Benchmark", {"Interpreter", "VM", "JIT", "Speedup"});
    out += std::string(kWidth, '-') + "\n";
    for (const BenchmarkResult& benchmark : benchmarks) {
        auto interpreter = mean_of(benchmark, BenchRuntime::Interpreter);
        auto vm = mean_of(benchmark, BenchRuntime::VM);
        auto jit = mean_of(benchmark, BenchRuntime::JIT);
        // Interpreter time over JIT time; the VM has no part in it. Means of 3 ms and 1 ms give
        // "3.00x", and either one missing gives "N/A".
        std::string speedup = interpreter && jit ? ratio_text(*interpreter, *jit) : "N/A";
        out += table_line(benchmark.name, {mean_cell(interpreter), mean_cell(vm), mean_cell(jit), speedup});
    }
    out += '\n';
    return out;
}

void print_benchmark_comparison(std::span<const BenchmarkResult> benchmarks) {
    write_report(build_comparison_table(benchmarks));
}

std::string build_benchmark_summary(std::span<const BenchmarkResult> benchmarks) {
    if (benchmarks.empty()) return "";
    // Indexed by the value of BenchRuntime. The lines below rely on 0 being the interpreter, 1 the
    // VM and 2 the JIT.
    uint64_t totals[3] = {0, 0, 0};
    for (const BenchmarkResult& benchmark : benchmarks) {
        for (int runtime = 0; runtime < 3; ++runtime) {
            auto mean = mean_of(benchmark, static_cast<BenchRuntime>(runtime));
            // A missing mean adds nothing to its total, and a total that would overflow stays at
            // the maximum.
            if (mean) totals[runtime] = saturating_sum(totals[runtime], *mean);
        }
    }
    std::string out = "\n" + build_section_header("Summary");
    out += "Total Benchmarks: " + std::to_string(benchmarks.size()) + "\n";
    out += "Total Time (Interpreter): " + format_duration_human(totals[0]) + "\n";
    out += "Total Time (VM): " + format_duration_human(totals[1]) + "\n";
    out += "Total Time (JIT): " + format_duration_human(totals[2]) + "\n";
    // With no interpreter time there is nothing to compare, so both speedup lines are left out.
    if (totals[0] == 0) return out;
    // A ratio of totals, not a mean of ratios, so long benchmarks weigh more: interpreter means of
    // 9000 and 1000 against 3000 and 1000 give 10000 / 4000, "2.50x".
    out += "\nAverage VM Speedup: " + (totals[1] == 0 ? std::string("N/A") : ratio_text(totals[0], totals[1])) + "\n";
    out += "Average JIT Speedup: " + (totals[2] == 0 ? std::string("N/A") : ratio_text(totals[0], totals[2])) + "\n";
    return out;
}

void print_benchmark_summary(std::span<const BenchmarkResult> benchmarks) {
    write_report(build_benchmark_summary(benchmarks));
}

}  // namespace zorv
