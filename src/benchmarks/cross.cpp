// Both children inherit our working directory, so the script paths are
// passed as given.
#include "benchmarks/cross.hpp"

#include <iostream>

#include "benchmarks/child_run.hpp"
#include "benchmarks/decimal_text.hpp"
#include "benchmarks/metric_lines.hpp"
#include "support/current_executable.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// How many times faster the second time is: 300 ms against 100 ms gives 3, and a result below 1
// means it was slower. A zero, negative or NaN divisor gives 0 instead of a meaningless ratio.
double speedup(double slower_ms, double faster_ms) { return faster_ms > 0 ? slower_ms / faster_ms : 0; }

// The rule of 47 dashes is as long as the title above it, so change both together. The two serial
// lines appear only when the Python script reported a serial time.
std::string report_text(const ParallelMapComparison& result) {
    std::string text = "Zorv parallel_map vs Python ProcessPoolExecutor\n" + std::string(47, '-') + "\n";
    text += "Zorv parallel_map: " + fixed_decimals(result.zorv_parallel_map_ms, 3) + " ms\n";
    text += "Python ProcessPoolExecutor: " + fixed_decimals(result.python_process_pool_ms, 3) + " ms\n";
    if (result.python_serial_ms) {
        text += "Python serial baseline: " + fixed_decimals(*result.python_serial_ms, 3) + " ms\n";
    }
    // The Python time is the dividend, so a value above 1 favours Zorv: a pool time of 150 ms
    // against 50 ms prints "3.00x".
    text += "Zorv speedup vs Python ProcessPool: " +
            fixed_decimals(speedup(result.python_process_pool_ms, result.zorv_parallel_map_ms), 2) + "x\n";
    if (result.python_serial_ms) {
        text += "Python ProcessPool speedup vs serial: " +
                fixed_decimals(speedup(*result.python_serial_ms, result.python_process_pool_ms), 2) + "x\n";
    }
    return text;
}

}  // namespace

// Runs both scripts, reads their metrics and returns timings only when the checksums agree. The
// first failure ends it, and its message is returned unprinted.
Result<ParallelMapComparison, std::string> compare_parallel_map_results(const std::string& executable,
                                                                       const std::string& zorv_script,
                                                                       const std::string& python,
                                                                       const std::string& python_script) {
    // Paths that are not valid UTF-8 are refused before any child starts; the message shows a
    // lossy form of the path.
    if (!is_valid_utf8(executable)) return fail("Invalid Zorv binary path: " + lossy_utf8_text(executable));
    if (!is_valid_utf8(zorv_script)) return fail("Invalid Zorv script path: " + lossy_utf8_text(zorv_script));
    if (!is_valid_utf8(python_script)) return fail("Invalid Python script path: " + lossy_utf8_text(python_script));
    // The children run one after the other, so they do not compete for the processor while they
    // are timed. If the Zorv script fails, Python is not started.
    auto zorv_output = run_benchmark_command(executable, {"run", zorv_script});
    if (!zorv_output) return fail(std::move(zorv_output).error());
    auto python_output = run_benchmark_command(python, {python_script});
    if (!python_output) return fail(std::move(python_output).error());
    const BenchmarkOutput& zorv = *zorv_output;
    const BenchmarkOutput& python_side = *python_output;
    // Each failed lookup gets the cut note of the output it searched, since the missing line may
    // lie beyond the capture limit.
    auto zorv_ms = read_number_metric(zorv.text, "ZORV_PARALLEL_MAP_MS");
    if (!zorv_ms) return fail(with_cut_note(std::move(zorv_ms).error(), zorv));
    auto pool_ms = read_number_metric(python_side.text, "PYTHON_PROCESS_POOL_MS");
    if (!pool_ms) return fail(with_cut_note(std::move(pool_ms).error(), python_side));
    // Optional: a serial line that is missing or does not parse is left out.
    auto serial_ms = read_number_metric(python_side.text, "PYTHON_SERIAL_MS");
    auto zorv_checksum = read_checksum_metric(zorv.text, "ZORV_PARALLEL_MAP_CHECKSUM");
    if (!zorv_checksum) return fail(with_cut_note(std::move(zorv_checksum).error(), zorv));
    auto python_checksum = read_checksum_metric(python_side.text, "PYTHON_PROCESS_POOL_CHECKSUM");
    if (!python_checksum) return fail(with_cut_note(std::move(python_checksum).error(), python_side));
    // Different checksums mean the scripts did not compute the same thing, so their times are
    // withheld rather than compared.
    if (*zorv_checksum != *python_checksum) {
        return fail("Checksum mismatch: Zorv=" + checksum_text(*zorv_checksum) + " Python=" +
                    checksum_text(*python_checksum) + " (workloads/results are not equivalent)");
    }
    ParallelMapComparison result{*zorv_ms, *pool_ms, std::nullopt};
    // Only a parsed value is stored; otherwise the field stays empty and the report omits its
    // serial lines.
    if (serial_ms) result.python_serial_ms = *serial_ms;
    return result;
}

// The exit status tells the failures apart: 6 when our own path is unknown, 5 for a missing
// script, 4 when the comparison fails, 0 after a printed report. Errors go to standard error, so
// standard output carries nothing but the report.
int run_bench_cross_command(const cmd::BenchCross& options) {
    auto executable = current_executable();
    if (!executable) {
        std::cerr << "Failed to determine Zorv binary path: " << executable.error() << '\n';
        return 6;
    }
    // Checked up front so that a missing script gets its own message and status instead of
    // surfacing as a failed child. The Python interpreter has no such check; trouble with it comes
    // back through the comparison as status 4.
    if (!benchmark_path_exists(options.zorv_script)) {
        std::cerr << "Zorv benchmark script not found: " << options.zorv_script << '\n';
        return 5;
    }
    if (!benchmark_path_exists(options.python_script)) {
        std::cerr << "Python benchmark script not found: " << options.python_script << '\n';
        return 5;
    }
    auto result = compare_parallel_map_results(*executable, options.zorv_script, options.python, options.python_script);
    if (!result) {
        std::cerr << "Cross-language benchmark failed: " << result.error() << '\n';
        return 4;
    }
    std::cout << report_text(*result) << std::flush;
    return 0;
}

}  // namespace zorv
