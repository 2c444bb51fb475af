#pragma once
// What `zorv bench` prints: the banner, a detail block per script, the
// comparison table of the three runtimes and the summary, all from the
// records of the runner, which they never change.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "benchmarks/runner.hpp"

namespace zorv {

// The statistics of one runtime's samples, in whole nanoseconds
// (truncated; the standard deviation is the population one).
struct DurationStats {
    uint64_t mean = 0;
    uint64_t median = 0;
    uint64_t min = 0;
    uint64_t max = 0;
    uint64_t stddev = 0;
    uint64_t count = 0;
};

// Nothing for no samples.
std::optional<DurationStats> compute_duration_stats(std::span<const uint64_t> samples);

// The mean of a successful result with samples; nothing ("missing") else.
std::optional<uint64_t> runtime_mean(const RuntimeResult& result);

// "742 ns", "12.35 µs", "1.00 ms", "2.50 s".
std::string format_duration_human(uint64_t nanoseconds);

void print_benchmark_banner();
void print_benchmark_details(const BenchmarkResult& benchmark);
// Two rules of "=" around the centred title, then an empty line.
std::string build_section_header(std::string_view title);
std::string build_comparison_table(std::span<const BenchmarkResult> benchmarks);
void print_benchmark_comparison(std::span<const BenchmarkResult> benchmarks);
// Empty for no benchmarks.
std::string build_benchmark_summary(std::span<const BenchmarkResult> benchmarks);
void print_benchmark_summary(std::span<const BenchmarkResult> benchmarks);

}  // namespace zorv
